#!/usr/bin/env bash
# Sets up the machine, builds the tool and starts it from its application folder build/app/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target TavrinBackup
exec build/app/TavrinBackup
