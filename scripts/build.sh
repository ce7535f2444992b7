#!/usr/bin/env bash
# Configures and builds Tallyo into build/ (incremental after the first run).
# Arguments are CMake options for the configuration, e.g. -DTALLYO_WERROR=ON or
# -DTALLYO_BUILD_BENCH=OFF; they are kept in build/ for the runs after.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
# Worktrees of one clone share the cache: the compile directory is left out of the hash.
export CCACHE_NOHASHDIR=1
if [ ! -f build/build.ninja ] || [ $# -gt 0 ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build build -j "$(nproc)"
