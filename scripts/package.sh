#!/usr/bin/env bash
# Makes the Debian packages (tarvelo, and tarvelo-gui when the build has the
# separate window module) from the built tree with CPack:
#
#   scripts/package.sh [OUTPUT_FOLDER]     default: build/packages
#
# TARVELO_BUILD_DIR names another build folder. Build first (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TARVELO_BUILD_DIR:-build}"
out="${1:-$build/packages}"
if [ ! -f "$build/CPackConfig.cmake" ]; then
    echo "package.sh: $build holds no configured build (run scripts/build.sh)" >&2
    exit 2
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out"/*.deb
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log" >&2
    exit 1
}
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
