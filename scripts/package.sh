#!/usr/bin/env bash
# Builds the Debian package build-pkg/quorvia_<version>_<arch>.deb: a Release
# build for /usr with Debian's hardening flags, packed by CPack, its dependencies
# worked out by dpkg-shlibdeps. Then lintian, when it is installed, lists what it
# finds (the package must have no errors).
#
# Usage: scripts/package.sh            the package from a build of its own
#        scripts/package.sh BUILD_DIR  the package of a Release build folder that
#                                      exists (test.sh packs its test build)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

build=${1:-}
if [ -z "$build" ]; then
    build=build-pkg
    # The flags a Debian build would use, so that the binaries are hardened as
    # Debian's own are.
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIA_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/quorvia_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

deb=$(ls "$build"/quorvia_*.deb)
echo "Built $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
if command -v lintian >/dev/null; then
    # Errors fail the script; warnings are listed (see the README).
    status=0
    lintian --fail-on error --tag-display-limit 0 "$deb" >"$build/lintian.txt" 2>&1 || status=$?
    grep -v "running with root privileges" "$build/lintian.txt" || true
    [ "$status" -eq 0 ] || { echo "lintian found errors in $deb" >&2; exit 1; }
fi
