#!/bin/sh
# Reads a built program and checks that it is hardened as Debian builds its packages:
# position-independent, full RELRO, every compilation unit with the strong stack protector, and
# the C library's fortified calls at level 2.
# Usage: check_hardening.sh PROGRAM
set -eu

[ $# -eq 1 ] || { echo "usage: check_hardening.sh PROGRAM" >&2; exit 2; }
program=$1
failures=0
fail() {
    echo "not hardened: $*" >&2
    failures=$((failures + 1))
}

header=$(readelf --file-header --wide "$program")
dynamic=$(readelf --dynamic --wide "$program")
segments=$(readelf --segments --wide "$program")
producers=$(readelf --debug-dump=info "$program" 2>/dev/null | grep 'DW_AT_producer' || true)
macros=$(readelf --debug-dump=macro "$program" 2>/dev/null | grep ' _FORTIFY_SOURCE ' || true)

echo "$header" | grep -q 'Type: *DYN' ||
    fail "expected an ELF of type DYN (position-independent), got: $(echo "$header" | grep 'Type:')"
echo "$dynamic" | grep 'FLAGS_1' | grep -q 'PIE' ||
    fail "expected the PIE flag in DT_FLAGS_1"

echo "$segments" | grep -q 'GNU_RELRO' || fail "expected a GNU_RELRO segment"
# Full RELRO: every symbol bound at start, so the whole relocation table can be made read-only.
echo "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
    fail "expected BIND_NOW (full RELRO), got: $(echo "$dynamic" | grep FLAGS || echo no flags)"

units=$(echo "$producers" | grep -c . || true)
[ "$units" -gt 0 ] || fail "expected debug information naming how each unit was compiled"
echo "$producers" | while IFS= read -r producer; do
    case "$producer" in
        *-fstack-protector-strong*) ;;
        *) echo "not hardened: a unit without -fstack-protector-strong: $producer" >&2; exit 1 ;;
    esac
    case "$producer" in
        *-g3*) ;;
        *) echo "not hardened: a unit without its macro table (-g3): $producer" >&2; exit 1 ;;
    esac
done || failures=$((failures + 1))

# Macros defined on the command line sit at line 0 of the macro table.
echo "$macros" | grep -q 'define.*lineno : 0 macro : _FORTIFY_SOURCE 2$' ||
    fail "expected _FORTIFY_SOURCE defined as 2 on the command line, got: ${macros:-nothing}"
if echo "$macros" | grep 'define' | grep -vq '_FORTIFY_SOURCE 2$'; then
    fail "_FORTIFY_SOURCE defined with another level: $macros"
fi

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "hardened: PIE, full RELRO, strong stack protector and _FORTIFY_SOURCE=2 in $units units"
