#!/usr/bin/env bash
# Names the Debian packages that hold the shared libraries a program is linked
# with, one a line, for an image that installs only those (the Containerfile).
#
# Usage: deploy/k8s/runtime-packages.sh PROGRAM
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PROGRAM" >&2; exit 64; }
ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | while read -r lib; do
    # With /usr merged, a package may have shipped the library under /lib or
    # /usr/lib whichever ldd shows: ask for both.
    other=${lib#/usr}
    [ "$other" = "$lib" ] && other=/usr$lib
    { dpkg-query -S "$lib" || dpkg-query -S "$other"; } 2>/dev/null | head -n 1 | cut -d: -f1
done | sort -u
