#!/usr/bin/env bash
# Builds the picture generator and redraws every picture, the resource list and the contact
# sheet under assets/. Re-running it on an unchanged tree rewrites identical files.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${PELLORA_ART_BUILD:-$root/build-art}"
cmake -S "$root/assets/tools" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pellora-picture-generator
QT_QPA_PLATFORM=offscreen "$build/assets/pellora-picture-generator" "$root/assets"
