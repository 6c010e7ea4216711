#!/usr/bin/env bash
# Builds and runs the archive benchmark: a 1 GiB file through material_archive, next to cp
# followed by sha256sum of the same file. Usage: bench/archive.sh [folder] [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
ninja -C build bench_archive >/dev/null
build/bench/bench_archive "$@"
