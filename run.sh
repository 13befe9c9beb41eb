#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the batch on the bundled
# example (example/source -> example/dest). "./run.sh gui" opens the window instead.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIA_TESTS=OFF >/dev/null
cmake --build build
./build/quorvia-make-example example

if [ "${1:-}" = "gui" ]; then
    exec ./build/quorvia
fi

# The batch reads its defaults from build/settings.ini, or the built-in ones,
# which point at build/example (a link to example/).
status=0
./build/quorvia-batch "$@" || status=$?
echo
case $status in
    0) echo "Done: every picture was saved into example/dest." ;;
    1) echo "Done: the results are in example/dest. A picture was skipped, as expected:" \
            "example/source/broken.jpg is not a JPEG file (exit status 1)." ;;
    *) echo "The batch stopped with exit status $status."; exit "$status" ;;
esac
