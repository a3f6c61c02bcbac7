#!/usr/bin/env bash
# Installs the Debian 12 packages Tarvelo needs.
#
#   scripts/install-deps.sh          the program, the demo and every test
#   scripts/install-deps.sh --main   the console program and the demo only (no
#                                    Qt window module, no test display,
#                                    accessibility, packaging or fuzzing tools,
#                                    no second database client library)
set -euo pipefail
# The build and the demo: compiler and build tools, the libraries the program
# links, the Firebird client, embedded engine and isql.
main_packages=(
  build-essential cmake ninja-build pkg-config
  libicu-dev libpcre2-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
)
# The window module (tarvelo-gui.so): Qt.
gui_packages=(qt6-base-dev libxcb1-dev)
# The tests: GoogleTest, ccache (the scripts' builds use it when present), valgrind (the
# benchmarks count instructions with callgrind), a virtual display and the accessibility bus for the window
# tests, clang for the fuzz run, clang-format for the layout check, the
# packaging and lintian for the package test, ACL tools, and the other
# database access libraries the peer benchmarks and tests compare with.
test_packages=(
  libgtest-dev libgmock-dev ccache valgrind
  xvfb xdotool dbus-daemon at-spi2-core python3-pyatspi
  clang clang-format libclang-rt-14-dev
  dpkg-dev fakeroot lintian file acl systemd
  libsoci-dev libsoci-firebird4.0 libqt6sql6-ibase libboost-dev
  libtommath1 libtomcrypt1 libgmp10 libicu72 libtinfo6 libedit2  # the shared Firebird 2.5/4.0/5.0 test servers
)
packages=("${main_packages[@]}")
case "${1:-}" in
  --main) ;;
  "") packages+=("${gui_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--main]" >&2; exit 2 ;;
esac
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
