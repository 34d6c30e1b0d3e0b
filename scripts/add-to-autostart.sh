#!/bin/sh
# Starts the screen saver at each login on GNOME, KDE Plasma and every desktop that runs the XDG
# autostart folder: writes ~/.config/autostart/tamsel-saver.desktop (under XDG_CONFIG_HOME where
# that is set), which runs `tamsel-saver --idle SECONDS`. With --remove it takes that file away.
# A file of that name that this script did not write is copied beside it first (FILE.bak, then
# .bak.1, ...), and --remove leaves it alone. The desktop reads the
# folder at the next login.
# Usage: add-to-autostart.sh [SECONDS [SAVER]] | --remove
#   SECONDS: the idle time before the cover, 1 to 4294967 (default 300, five minutes)
#   SAVER: the installed saver; by default the one installed beside this script's installed copy
#   (share/tamsel/add-to-autostart), else /usr/local/libexec/xscreensaver/tamsel-saver, else
#   /usr/libexec/xscreensaver/tamsel-saver.
set -eu

me=$(basename "$0")
# Set in the installed copy to where that installation put the saver.
installed_saver=''
# The line by which the script knows a file of its own.
mark='X-Tamsel-Written-By=add-to-autostart'
fail() {
    echo "$me: $*" >&2
    exit 2
}
usage="usage: $me [SECONDS [SAVER]] | --remove"

[ -n "${HOME:-}" ] || fail "HOME is not set"
case "${XDG_CONFIG_HOME:-}" in
    /*) config=$XDG_CONFIG_HOME ;;
    *) config=$HOME/.config ;;
esac
folder=$config/autostart
file=$folder/tamsel-saver.desktop

if [ "${1:-}" = --remove ]; then
    [ $# -eq 1 ] || fail "$usage"
    if [ ! -e "$file" ] && [ ! -L "$file" ]; then
        echo "$me: there is no $file; nothing changed"
        exit 0
    fi
    if ! grep -qx "$mark" "$file" 2>/dev/null; then
        echo "$me: $file was not written by $me; it is left as it is" >&2
        exit 1
    fi
    rm -f "$file"
    echo "$me: removed $file: the saver no longer starts at login"
    exit 0
fi

[ $# -le 2 ] || fail "$usage"
seconds=300
[ $# -eq 0 ] || seconds=$1
case "$seconds" in
    '' | *[!0-9]* | 0*) fail "'$seconds' is not a whole number of seconds from 1 to 4294967" ;;
esac
# Seven digits at most before the comparison, which a longer number would overflow.
if [ "${#seconds}" -gt 7 ] || [ "$seconds" -gt 4294967 ]; then
    fail "'$seconds' is not a whole number of seconds from 1 to 4294967"
fi

saver=${2:-}
if [ -z "$saver" ]; then
    for candidate in "$installed_saver" /usr/local/libexec/xscreensaver/tamsel-saver \
        /usr/libexec/xscreensaver/tamsel-saver; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            saver=$candidate
            break
        fi
    done
    [ -n "$saver" ] || fail "tamsel-saver is not installed (make install), or name it: $me SECONDS SAVER"
fi
if [ ! -f "$saver" ] || [ ! -x "$saver" ]; then
    fail "'$saver' is not an executable file"
fi
case "$saver" in
    /*) ;;
    *) saver=$(cd "$(dirname "$saver")" && pwd)/$(basename "$saver") ;;
esac
# The Exec key has quoting rules of its own: a path that would need them is refused instead.
case "$saver" in
    *[!A-Za-z0-9/._+-]*) fail "'$saver' has characters that a desktop entry would need quoted; move it" ;;
esac

mkdir -p "$folder"
new=$(mktemp "$folder/.tamsel-saver.desktop.XXXXXX")
trap 'rm -f "$new"' EXIT
cat >"$new" <<ENTRY
[Desktop Entry]
Type=Application
Name=Tamsel screen saver
Comment=Covers the screens with the Tamsel animation once the session has been idle for $seconds seconds
Exec=$saver --idle $seconds
NoDisplay=true
X-GNOME-Autostart-enabled=true
$mark
ENTRY
chmod 0644 "$new"

if [ -e "$file" ] || [ -L "$file" ]; then
    if ! grep -qx "$mark" "$file" 2>/dev/null; then
        backup=$file.bak
        number=1
        while [ -e "$backup" ] || [ -L "$backup" ]; do
            backup=$file.bak.$number
            number=$((number + 1))
        done
        cp -P -p "$file" "$backup"
        echo "$me: $file was not written by $me: it is kept as $backup"
    fi
fi
mv -f "$new" "$file"
trap - EXIT
echo "$me: wrote $file: at each login, the saver covers the screens after $seconds seconds idle"
