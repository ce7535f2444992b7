#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test headless
# (the benchmarks too, once each on tiny data).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh -DTALLYO_WERROR=ON
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 "$@"
