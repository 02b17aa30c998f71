#!/usr/bin/env bash
# Installs what is missing, builds a release build and runs the example
# that walks the main road as far as it is built.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

build=build-release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKYO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target kyo_example

"$build/examples/kyo_example"
