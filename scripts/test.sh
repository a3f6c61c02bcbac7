#!/usr/bin/env bash
# Installs what the tests need, builds, runs the bounded SQL fuzz run, starts
# a private Firebird server on 127.0.0.1 and runs every test (ctest).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DTARVELO_TESTS=ON
scripts/fuzz-sql.sh

stop_server() { scripts/fb-test-server.sh stop >/dev/null 2>&1 || true; }
trap stop_server EXIT
eval "$(scripts/fb-test-server.sh start)"

ctest --test-dir build --output-on-failure -j"$(nproc)"
