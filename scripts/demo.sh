#!/usr/bin/env bash
# Installs what Tarvelo needs, builds it and runs it in the console.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
echo "== tarvelo started without arguments (the start-up check):"
set +e
TARVELO_UI=console build/bin/tarvelo </dev/null
echo "== exit code: $?"
