#!/bin/sh
# Checks the Debian package end to end, from a fresh clone of this checkout's HEAD: builds the
# source and binary packages (the suite runs at build time), runs lintian --pedantic with its
# informational tags, blhc on the build log and hardening-check on every program, compares the
# package's files with a staged `cmake --install`, installs it on this machine, runs its
# autopkgtests with the null runner, installs it again itself, then removes and purges it and
# checks that nothing is left.
# Needs root, directly or through sudo, to install and remove. Leaves its work in OUT.
# Usage: deb-check.sh [OUT [JOBS]]
set -eu

cd "$(dirname "$0")/.."
repo=$(pwd)
out=$(realpath -m "${1:-out/deb-check}")
jobs=${2:-$(nproc)}
started=$(date +%s)

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
build_dir=obj-$(dpkg-architecture -q DEB_HOST_GNU_TYPE)
src=$out/tamsel-$upstream
deb=$out/tamsel_${version}_${arch}.deb

step() { echo "== deb-check: $*"; }
die() {
    echo "deb-check: FAILED: $*" >&2
    exit 1
}
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
apt() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"
}
is_installed() {
    dpkg-query -W -f='${Status}' tamsel 2>/dev/null | grep -q ' installed$'
}

# Whatever happens, the package does not stay on the machine.
installed_here=""
cleanup() {
    if [ -n "$installed_here" ] && dpkg-query -W tamsel >/dev/null 2>&1; then
        as_root dpkg --purge tamsel >/dev/null 2>&1 || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$out"
mkdir -p "$out"

step "fresh clone of $(git rev-parse --short HEAD) in $src"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "note: the checkout has uncommitted changes; the clone holds only what is committed"
git init -q "$src"
git -C "$src" fetch -q "$repo" HEAD
git -C "$src" checkout -q --detach FETCH_HEAD
git -C "$src" archive --prefix="tamsel-$upstream/" -o "$out/tamsel_$upstream.orig.tar.gz" \
    HEAD -- . ':(exclude)debian'

step "dpkg-buildpackage -us -uc (source and binary; log in $out/build.log)"
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1; then
    tail -n 60 "$out/build.log" >&2
    die "the package did not build; the whole log is $out/build.log"
fi
case " ${DEB_BUILD_OPTIONS:-} " in
    *" nocheck "*) echo "nocheck: the suite was not run at build time" ;;
    *) grep -E 'tests passed|tests failed' "$out/build.log" || die "no test ran at build time" ;;
esac
[ -f "$deb" ] || die "the build made no $deb"

step "lintian --pedantic --display-info --show-overrides"
lintian --pedantic --display-info --show-overrides "$out/tamsel_${version}_${arch}.changes" \
    >"$out/lintian.txt" 2>"$out/lintian-errors.txt" || true
cat "$out/lintian.txt"
# Tags that stay, and why:
#   debian-watch-file-is-missing: the project publishes no releases anywhere to watch.
#   no-homepage-field: the project has no home page yet.
# The one overridden (debian/tamsel.lintian-overrides) says why there.
unexpected=$(grep -E '^[EWIPX]: ' "$out/lintian.txt" |
    grep -Ev '^I: tamsel source: debian-watch-file-is-missing$|^P: tamsel source: no-homepage-field$' ||
    true)
[ -z "$unexpected" ] || die "lintian tags to fix, or to explain in scripts/deb-check.sh:
$unexpected"
if grep -v '^running with root privileges' "$out/lintian-errors.txt" | grep -q .; then
    cat "$out/lintian-errors.txt" >&2
    die "lintian reported problems of its own"
fi

step "blhc: the hardening flags on every compile and link line of the build log"
# On many cores make prints a target's progress line far from its command, which blhc would take
# for a quiet build; the build is verbose, and each progress line must have its command in the log.
objects=$(grep -c 'Building CXX object' "$out/build.log" || true)
commands=$(grep -cE ' -o \S+\.cpp\.o -c \S+\.cpp$' "$out/build.log" || true)
[ "$objects" -gt 0 ] && [ "$objects" -eq "$commands" ] ||
    die "expected a compiler command for each of the $objects objects in the build log, found $commands"
blhc --all --ignore-line '\[ *[0-9]+%\] Building CXX object \S+' "$out/build.log" ||
    die "blhc found lines without the hardening flags"

step "the package's files against a staged cmake --install"
dpkg-deb -x "$deb" "$out/package"
(cd "$out/package" && find . ! -type d | sed 's|^\./||' | sort) >"$out/package-files.txt"
rm -rf "$out/stage"
DESTDIR=$out/stage cmake --install "$src/$build_dir" >/dev/null
# What debhelper adds or changes: manual pages compressed, and the documentation over 4 KiB but
# for pictures (as dh_compress chooses them), the Debian changelog, the copyright and the lintian
# override.
(cd "$out/stage" && find . ! -type d ! -path './usr/share/doc/*' | sed 's|^\./||' |
    sed -E 's|^(usr/share/man/.*\.[0-9])$|\1.gz|'
    find ./usr/share/doc ! -type d -size +4k ! -iname '*.png' | sed 's|^\./||; s|$|.gz|'
    find ./usr/share/doc ! -type d \( ! -size +4k -o -iname '*.png' \) | sed 's|^\./||'
    printf '%s\n' usr/share/doc/tamsel/changelog.Debian.gz usr/share/doc/tamsel/copyright \
        usr/share/lintian/overrides/tamsel) | sort >"$out/expected-files.txt"
diff -u "$out/expected-files.txt" "$out/package-files.txt" ||
    die "the package's files differ from the staged install (- staged only, + package only)"

# Where Debian puts things. A program goes in /usr/games, or in the screen-saver host's folder.
required="usr/games/tamsel usr/games/tamsel-capture usr/share/man/man6/tamsel.6.gz
usr/share/man/man6/tamsel-capture.6.gz usr/share/applications/tamsel.desktop
usr/share/metainfo/org.example.tamsel.metainfo.xml usr/share/icons/hicolor/128x128/apps/tamsel.png
usr/share/doc/tamsel/README.md.gz"
if grep -q 'tamsel-saver' "$out/package-files.txt"; then
    required="$required usr/libexec/xscreensaver/tamsel-saver usr/share/man/man6/tamsel-saver.6.gz
usr/share/tamsel/add-to-xscreensaver"
    grep -q '^usr/share/xscreensaver/config/[^/]*\.xml$' "$out/package-files.txt" ||
        die "expected the saver's settings in /usr/share/xscreensaver/config/"
    grep -q '^usr/share/applications/screensavers/[^/]*\.desktop$' "$out/package-files.txt" ||
        die "expected the saver's desktop entry in /usr/share/applications/screensavers/"
fi
for path in $required; do
    grep -qx "$path" "$out/package-files.txt" || die "expected /$path in the package"
done
misplaced=$(grep -Ev '^usr/games/[^/]+$|^usr/libexec/xscreensaver/[^/]+$|^usr/share/man/man6/[^/]+\.6\.gz$|^usr/share/applications/([^/]+|screensavers/[^/]+)\.desktop$|^usr/share/metainfo/[^/]+\.metainfo\.xml$|^usr/share/icons/hicolor/[0-9]+x[0-9]+/apps/[^/]+\.png$|^usr/share/xscreensaver/config/[^/]+\.xml$|^usr/share/doc/tamsel/(docs/)?[^/]+$|^usr/share/tamsel/[^/]+$|^usr/share/lintian/overrides/tamsel$' \
    "$out/package-files.txt" || true)
[ -z "$misplaced" ] || die "files outside the places for them:
$misplaced"
programs=""
while read -r path; do
    if [ "$(head -c 4 "$out/package/$path" | od -An -c | tr -d ' ')" = '177ELF' ]; then
        case "$path" in
            usr/games/* | usr/libexec/xscreensaver/*) programs="$programs $out/package/$path" ;;
            *) die "a program outside /usr/games and /usr/libexec/xscreensaver: /$path" ;;
        esac
    fi
done <"$out/package-files.txt"
echo "$(wc -l <"$out/package-files.txt") files, as staged and in their places"

step "hardening-check on every program"
# Debian 12's build flags have no control-flow protection, so it is not asked for.
# shellcheck disable=SC2086
hardening-check --nocfprotection $programs || die "a program is not hardened"

# The machine's files before the package first comes, to find afterwards any that it leaves:
# dpkg's and apt's own records and the caches are left out.
snapshot() {
    find /etc /opt /srv /usr /var/games /var/lib /var/opt -xdev \
        \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/ucf \) -prune -o -print \
        2>/dev/null | sort
}
snapshot >"$out/machine-before.txt"

step "autopkgtest with the null runner (log in $out/autopkgtest/log)"
installed_here=yes
status=0
as_root autopkgtest --output-dir "$out/autopkgtest" -B "$deb" "$out/tamsel_$version.dsc" -- null \
    >"$out/autopkgtest.txt" 2>&1 || status=$?
cat "$out/autopkgtest/summary" 2>/dev/null || true
[ "$status" -eq 0 ] || die "autopkgtest ended with status $status; see $out/autopkgtest.txt"

step "install"
installed_here=yes
apt install "$deb" >/dev/null
is_installed || die "tamsel is not installed after apt-get install"
while read -r path; do
    [ -e "/$path" ] || die "/$path is missing after the install"
done <"$out/package-files.txt"

step "remove, then purge"
apt remove tamsel >/dev/null
while read -r path; do
    [ ! -e "/$path" ] || die "/$path is left after the removal"
done <"$out/package-files.txt"
# With no configuration files a removal leaves dpkg nothing to purge; dpkg says so and goes on.
as_root dpkg --purge tamsel >/dev/null 2>&1
status=$(dpkg-query -W -f='${Status}' tamsel 2>/dev/null || true)
case "$status" in
    "" | *not-installed) ;;
    *) die "dpkg still holds tamsel after the purge: $status" ;;
esac
ls /var/lib/dpkg/info/tamsel.* >/dev/null 2>&1 && die "dpkg's files for tamsel are left"
# A folder of the package may stay only where another package owns it.
(cd "$out/package" && find . -mindepth 1 -type d | sed 's|^\./||') | while read -r folder; do
    if [ -e "/$folder" ] && ! dpkg-query -S "/$folder" >/dev/null 2>&1; then
        die "/$folder is left after the purge, and no other package owns it"
    fi
done
installed_here=""
# New since the package first came, and no package's: left behind by the package. (Whatever
# another package installed meanwhile, on a shared machine, is that package's.) The caches that
# the desktop, icon and MIME triggers keep for all packages may first appear with this one.
snapshot >"$out/machine-after.txt"
comm -13 "$out/machine-before.txt" "$out/machine-after.txt" | while read -r path; do
    case "$path" in
        */mimeinfo.cache | */icon-theme.cache | /etc/mailcap) continue ;;
    esac
    dpkg-query -S "$path" >/dev/null 2>&1 || die "$path is new since the install, and no package's"
done

step "all passed in $(($(date +%s) - started)) s; the package is $deb"
