#!/usr/bin/env bash
# Takes the README's pictures of the window into DIR (default docs/): builds what
# is missing (Release, in build-shots/), makes the example, and runs the window
# under Xvfb, where quorvia-window-shots drives it and ImageMagick's `import`
# takes each picture. Needs Xvfb and ImageMagick, installed here if missing;
# neither is needed to build or to test.
#
#   scripts/screenshots.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth imagemagick

out=$(realpath -m "${1:-docs}")
mkdir -p "$out"
cmake -S . -B build-shots -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIA_TESTS=OFF >/dev/null
cmake --build build-shots --target quorvia-window-shots quorvia-make-example
./build-shots/quorvia-make-example example >/dev/null

# One fixed screen and font, so the pictures do not depend on the desktop.
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_FONT_DPI=96 \
    xvfb-run --auto-servernum --server-args="-screen 0 1280x900x24" \
    ./build-shots/quorvia-window-shots "$out" example
