#!/usr/bin/env bash
# Builds the Debian packages of the till and the shop server:
#   dist/tallyo_VERSION_amd64.deb and dist/tallyo-server_VERSION_amd64.deb
# (VERSION: project() in CMakeLists.txt). Builds into build/ as scripts/build.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh dpkg-dev file
bash scripts/build.sh "$@"
version=$(sed -n 's/^#define TALLYO_VERSION "\(.*\)"$/\1/p' build/generated/TallyoVersion.h)
rm -f "dist/tallyo_${version}_amd64.deb" "dist/tallyo-server_${version}_amd64.deb"
(cd build && cpack -G DEB)
rm -rf dist/_CPack_Packages
ls -l "dist/tallyo_${version}_amd64.deb" "dist/tallyo-server_${version}_amd64.deb"
