#!/bin/sh
# Makes the pictures of docs/ from the built programs: the README's preview and contact sheet and
# the metainfo's screenshot with the capture tool, the browser page's picture with the page in
# headless Chromium. Every picture is made into a scratch folder first, and only when all are
# made do they replace the ones in OUT_DIR, so a failed run leaves those as they were.
# Usage: make-pictures.sh BUILD_DIR OUT_DIR [PICTURE...]   (the pictures: all four unless named)
set -eu

usage="usage: make-pictures.sh BUILD_DIR OUT_DIR [preview.png|contact-sheet.png|screenshot.png|web-page.png...]"
build=${1:?$usage}
out=${2:?$usage}
shift 2
[ $# -gt 0 ] || set -- preview.png contact-sheet.png screenshot.png web-page.png
capture=$build/tamsel-capture
here=$(dirname "$0")

fail() {
    echo "make-pictures.sh: $*" >&2
    exit 1
}

for picture in "$@"; do
    case "$picture" in
        preview.png | contact-sheet.png | screenshot.png)
            [ -x "$capture" ] || fail "build the capture tool first: $capture is missing" ;;
        web-page.png)
            [ -f "$build/web/tamsel.html" ] || fail "build the page first: $build/web/tamsel.html is missing" ;;
        *) fail "no picture '$picture' ($usage)" ;;
    esac
done

# Mesa's software rasteriser rounds a little differently at each vector width, which it takes from
# the processor unless told: one width makes the same pictures on every machine.
export LP_NATIVE_VECTOR_WIDTH=256

mkdir -p "$out"
work=$(mktemp -d "$out/.make-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

for picture in "$@"; do
    case "$picture" in
        # Two cycles at 60 frames a second from seed 1, every tenth frame, small enough for a page.
        preview.png | contact-sheet.png)
            if [ ! -d "$work/sheet" ]; then
                "$capture" --out "$work/sheet" --seed 1 --fps 60 --size 240x180 --every 10 --quiet
            fi
            cp "$work/sheet/$picture" "$work/$picture"
            ;;
        # The second cycle's camera path with the core aloft, at the shape of a wide screen.
        screenshot.png)
            "$capture" --out "$work/shot" --seed 1 --fps 60 --size 640x360 --frames 381 --every 380 \
                --quiet
            cp "$work/shot/frame-00380.png" "$work/$picture"
            ;;
        web-page.png)
            /usr/bin/python3 "$here/page-picture.py" "$build/web" "$work/$picture"
            ;;
    esac
done

for picture in "$@"; do
    mv "$work/$picture" "$out/$picture"
done
echo "make-pictures.sh: made $* in $out"
