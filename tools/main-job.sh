#!/usr/bin/env bash
# Builds what is needed and runs the set's main job on a fresh machine in build/main-machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/bootstrap.sh"
build=$here/build
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target kstmachine >/dev/null
machine=$build/main-machine
rm -rf "$machine"
"$build/bin/kstmachine" init "$machine"
"$build/bin/kstmachine" show "$machine"
