#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libicu-dev libpcre2-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  qt6-base-dev libxcb1-dev libgtest-dev libgmock-dev
  xvfb xdotool dbus-daemon at-spi2-core python3-pyatspi
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  clang libclang-rt-14-dev
  dpkg-dev fakeroot lintian file acl systemd
  libsoci-dev libsoci-firebird4.0 libqt6sql6-ibase libboost-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
