#!/bin/sh
# Checks that the pictures committed in docs/ are what `make pictures` makes now: each is made
# again into a scratch folder and compared with the committed one as decoded pixels, frame by
# frame with each frame's time for the animated preview, so that a picture stored with other
# compression still counts as the same.
# Usage: check_pictures.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR PICTURE...
set -eu

source=${1:?usage: check_pictures.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR PICTURE...}
build=${2:?}
scratch=${3:?}
shift 3

rm -rf "$scratch"
mkdir -p "$scratch"
"$source/scripts/make-pictures.sh" "$build" "$scratch" "$@" >/dev/null

# A checksum and the time of every decoded frame, in RGBA, with the picture's size; without the
# lines that name FFmpeg's version.
frames() {
    ffmpeg -v error -i "$1" -fps_mode passthrough -pix_fmt rgba -f framemd5 - |
        grep -v -e '^#software' -e '^#version'
}

stale=""
for picture in "$@"; do
    frames "$source/docs/$picture" >"$scratch/$picture.committed.txt"
    frames "$scratch/$picture" >"$scratch/$picture.made.txt"
    if ! cmp -s "$scratch/$picture.committed.txt" "$scratch/$picture.made.txt"; then
        made=$(grep -vc '^#' "$scratch/$picture.made.txt" || true)
        differing=$(diff "$scratch/$picture.committed.txt" "$scratch/$picture.made.txt" |
            grep -v '^> #' | grep -c '^>' || true)
        size=$(grep '^#dimensions' "$scratch/$picture.made.txt" | sed 's/.*: //')
        echo "docs/$picture differs from what make pictures makes now ($scratch/$picture," \
            "$size): $differing of its $made frames differ" >&2
        stale="$stale $picture"
    fi
done
if [ -n "$stale" ]; then
    echo "Stale pictures:$stale. Remake them with: make pictures" >&2
    exit 1
fi
echo "docs/: $* are what make pictures makes"
