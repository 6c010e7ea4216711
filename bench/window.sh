#!/usr/bin/env bash
# Builds the program and runs the window benchmark (bench/window.mjs) on an X display of its own.
# Usage: bench/window.sh [runs] [program...] (another build of the program, say, measured in the same run)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
ninja -C build keva-ledger bench_window_core >/dev/null
exec xvfb-run -a -s '-screen 0 1920x1080x24' node --experimental-websocket --no-warnings bench/window.mjs "$@"
