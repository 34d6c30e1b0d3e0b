#!/bin/sh
# Stages `cmake --install` of a build and checks what software centres and menus read from it:
# the AppStream metainfo together with the desktop entries it launches, pedantically and without
# the network (builds have none, and the screenshot's address is a placeholder), and every
# desktop entry installed. Any hint at all fails it, but one: a screen saver's entry is read by
# screen-saver hosts, not menus, so it has only the reserved category Screensaver and no main one.
# Usage: check_installed_metadata.sh BUILD_DIR SCRATCH_DIR
set -eu

[ $# -eq 2 ] || { echo "usage: check_installed_metadata.sh BUILD_DIR SCRATCH_DIR" >&2; exit 2; }
build=$1
stage=$2/stage
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null

metainfo=$(find "$stage/usr/share/metainfo" -name '*.metainfo.xml' 2>/dev/null)
[ -n "$metainfo" ] || fail "expected a metainfo file in /usr/share/metainfo, found none"
status=0
report=$(appstreamcli validate-tree --pedantic --no-net --strict "$stage" 2>&1) || status=$?
if [ "$status" -ne 0 ] || echo "$report" | grep -q '^ *[EWIP]: '; then
    fail "expected the installed tree to validate without a hint, got (status $status):"
    echo "$report" >&2
fi

entries=$(find "$stage/usr/share/applications" -name '*.desktop')
[ -n "$entries" ] || fail "expected desktop entries in /usr/share/applications, found none"
for entry in $entries; do
    report=$(desktop-file-validate "$entry" 2>&1) || true
    case "$entry" in
        */applications/screensavers/*)
            report=$(echo "$report" | grep -v 'does not contain a registered main category' || true)
            ;;
    esac
    [ -z "$report" ] || fail "expected ${entry#"$stage"} to validate silently, got: $report"
done

rm -rf "$stage"
if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "valid: $(echo "$metainfo" | wc -w) metainfo file, $(echo "$entries" | wc -w) desktop entries"
