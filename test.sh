#!/usr/bin/env bash
# Installs what is missing, checks the layout of the code (clang-format, the
# include graph of src/, clang-tidy on src/), builds (Release, and Debug with
# address and undefined-behaviour sanitizers) and runs every test; packs the
# Release build as a Debian package and checks it unpacked; then a short smoke run
# of every fuzz target. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== Formatting (clang-format) and the include graph of src/"
git ls-files -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.h' 'bench/*.cpp' \
    'fuzz/*.h' 'fuzz/*.cpp' 'tools/*.h' 'tools/*.cpp' | xargs clang-format-14 --dry-run -Werror
python3 scripts/check-includes.py

echo "== Release build and tests"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIA_TESTS=ON \
    -DQUORVIA_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"

echo "== clang-tidy on src/"
git ls-files -- 'src/*.cpp' | xargs -P "$jobs" -n 4 clang-tidy-14 -p build-test --quiet

echo "== Debian package of the Release build, unpacked and run"
scripts/package.sh build-test
scripts/check_installed.sh build-test/quorvia_*.deb

echo "== Sanitizer build (address, undefined) and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVIA_SANITIZE=ON \
    -DQUORVIA_TESTS=ON -DQUORVIA_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Fuzz smoke"
fuzz/run --all "${FUZZ_SECONDS:-10}"
