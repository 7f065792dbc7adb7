#!/usr/bin/env bash
# Builds lumiko and starts it on the current display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" run
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build/release" --target lumiko
exec "$here/build/release/app/desktop/lumiko"
