#!/bin/sh
# Builds the Debian package from this checkout as it is, uncommitted changes included, and prints
# where the .deb is. It builds in a copy inside OUT, so that the .deb and its companions land in
# OUT and neither the checkout nor the folder above it gets build products.
# Usage: build-deb.sh [OUT [JOBS]]
set -eu

cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-out/deb}")
jobs=${2:-$(nproc)}
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
source=$out/tamsel-${version%-*}

rm -rf "$out"
mkdir -p "$source"
# Every file that git would take into a commit, as it is now in the checkout.
git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$source"

(cd "$source" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b)
rm -rf "$source"

deb=$out/tamsel_${version}_${arch}.deb
[ -f "$deb" ] || { echo "build-deb.sh: the build ended without $deb" >&2; exit 1; }
echo "Built $deb"
