#!/usr/bin/env bash
# Installs the Debian 12 packages Tallyo needs to build, run and test, when missing;
# arguments name more packages (the packaging scripts' tools).
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-svg-dev libqt6svg6-dev qt6-charts-dev libgl-dev
  libxcb1-dev libsqlite3-dev sqlite3 libcurl4-openssl-dev nlohmann-json3-dev libzint-dev libcpp-httplib-dev
  qt6-webengine-dev
  libcups2-dev cups-client libgtest-dev libbenchmark-dev
  fonts-noto-cjk xvfb xauth libxtst6 zbar-tools poppler-utils openssl
  postgresql libpq-dev
  "$@"
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
