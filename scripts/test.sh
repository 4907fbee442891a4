#!/usr/bin/env bash
# Sets up the machine, builds the tool and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The Windows build, cross-built with mingw-w64, and its tests under Wine.
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows -j "$(nproc)"
# The fuzz targets, 30 seconds each, with the sanitizers.
bash scripts/fuzz.sh 30
