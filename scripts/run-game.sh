#!/usr/bin/env bash
# Builds Tilora and starts it on the sample picture.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTILORA_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target tilora >/dev/null
cd assets
exec ../build/release/tilora
