#!/bin/sh
# Adds tamsel-saver to the programs: list of ~/.xscreensaver, after the entries already there, so
# that the indices that the file's other settings use stay as they are. Nothing else in the file
# changes; the file as it was is kept beside it. xscreensaver reads the file again by itself.
# Usage: add-to-xscreensaver.sh [SAVER]
#   SAVER: the installed saver; by default the one installed beside this script's installed copy
#   (share/tamsel/add-to-xscreensaver), else /usr/local/libexec/xscreensaver/tamsel-saver, else
#   /usr/libexec/xscreensaver/tamsel-saver.
set -eu

me=$(basename "$0")
# Set in the installed copy to where that installation put the saver.
installed_saver=''
fail() {
    echo "$me: $*" >&2
    exit 2
}

[ $# -le 1 ] || fail "usage: $me [SAVER]"
saver=${1:-}
if [ -z "$saver" ]; then
    for candidate in "$installed_saver" /usr/local/libexec/xscreensaver/tamsel-saver \
        /usr/libexec/xscreensaver/tamsel-saver; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            saver=$candidate
            break
        fi
    done
    [ -n "$saver" ] || fail "tamsel-saver is not installed (make install), or name it: $me SAVER"
fi
if [ ! -f "$saver" ] || [ ! -x "$saver" ]; then
    fail "'$saver' is not an executable file"
fi
case "$saver" in
    /*) ;;
    *) saver=$(cd "$(dirname "$saver")" && pwd)/$(basename "$saver") ;;
esac
# xscreensaver runs each entry through the shell: a path that the shell would split or expand is
# refused rather than quoted.
case "$saver" in
    *[!A-Za-z0-9/._+-]*) fail "'$saver' has characters that the shell would change; move it" ;;
esac
[ -n "${HOME:-}" ] || fail "HOME is not set"

file=$HOME/.xscreensaver
# A link to the file (a dotfiles folder) stays a link: the file it names is changed.
if [ -L "$file" ]; then
    file=$(readlink -f "$file")
fi
# The quoted name is what the settings dialog lists; without it the list shows the program's
# name, capitalised.
entry="  \"Tamsel\"  $saver --root  "

if [ ! -e "$file" ]; then
    printf 'programs:\t\\\n%s\\n\n' "$entry" >"$file"
    echo "$me: wrote $file with $saver in its programs: list"
    exit 0
fi

# The programs: resource runs on while its lines end with a backslash; its last line ends the
# last entry with \n. The new entry goes after that one.
if awk -v saver="$saver" '
    /^programs:/ { listing = 1 }
    listing && (index($0, saver) || /tamsel-saver/) { found = 1 }
    listing && !/\\$/ { listing = 0 }
    END { exit found ? 0 : 1 }' "$file"; then
    echo "$me: the programs: list of $file has the saver already; nothing changed"
    exit 0
fi

backup=$file.bak
number=1
while [ -e "$backup" ]; do
    backup=$file.bak.$number
    number=$((number + 1))
done
cp -p "$file" "$backup"

new=$(mktemp "$file.XXXXXX")
trap 'rm -f "$new"' EXIT
cp -p "$file" "$new"
awk -v entry="$entry" '
    !added && /^programs:/ { listing = 1 }
    listing && /\\$/ { print; next }
    # The last line of the list, made to go on: after an entry that ends with \n, or after the
    # name of the resource alone, with a backslash; after an entry without one, with \n as well.
    listing {
        trimmed = $0
        sub(/[ \t]+$/, "", trimmed)
        if (trimmed == "programs:" || trimmed == "" || trimmed ~ /\\n$/) {
            print $0 "\\"
        } else {
            print $0 " \\n\\"
        }
        print entry "\\n"
        listing = 0
        added = 1
        next
    }
    { print }
    END {
        if (!added) {
            print "programs:\t\\"
            print entry "\\n"
        }
    }' "$backup" >"$new"
mv "$new" "$file"
trap - EXIT
echo "$me: added $saver to the programs: list of $file (as it was: $backup)"
