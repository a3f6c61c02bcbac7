#!/usr/bin/env bash
# Installs what the tests need, builds, runs the bounded SQL fuzz run, starts
# a private Firebird server on 127.0.0.1 and runs every test (ctest), then the
# unit and server groups again under the sanitizers (scripts/test-sanitize.sh).
# When ../shared/firebird exists beside the checkout, its Firebird 2.5, 4.0
# and 5.0 servers are started too (for the test group "servers") and stopped
# at the end; without it that group reports itself as not run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DTARVELO_TESTS=ON -DTARVELO_GUI=ON
scripts/fuzz-sql.sh

shared_state=""
stop_servers() {
    scripts/fb-test-server.sh stop >/dev/null 2>&1 || true
    if [ -n "$shared_state" ]; then
        for key in 25 40 50; do
            [ -d "$shared_state/fb$key" ] && ../shared/firebird/fb-server.sh stop "$shared_state/fb$key" >/dev/null 2>&1
        done
        rm -rf "$shared_state"
    fi
    return 0
}
trap stop_servers EXIT
eval "$(scripts/fb-test-server.sh start)"

if [ -x ../shared/firebird/fb-server.sh ]; then
    shared_state=$(mktemp -d /tmp/tarvelo-shared-servers.XXXXXX)
    # Side by side (install-deps.sh installed the libraries they need).
    pids=()
    for version in 5 4 2.5; do
        key=$(echo "$version" | tr -d . | sed 's/^\([45]\)$/\10/')
        ../shared/firebird/fb-server.sh start "$version" "$shared_state/fb$key" >"$shared_state/$key.env" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || { echo "test.sh: a shared Firebird server did not start (see above)" >&2; exit 1; }
    done
    for key in 25 40 50; do
        port=$(sed -n 's/^FB_SERVER_PORT=//p' "$shared_state/$key.env")
        password=$(sed -n 's/^FB_SERVER_PASSWORD=//p' "$shared_state/$key.env")
        isql=$(sed -n 's/^FB_SERVER_ISQL=//p' "$shared_state/$key.env")
        export "TARVELO_FB${key}_PORT=$port" "TARVELO_FB${key}_PASSWORD=$password" "TARVELO_FB${key}_ISQL=$isql"
    done
else
    echo "test.sh: ../shared/firebird not found: the test group 'servers' (Firebird 2.5, 4.0, 5.0) does not run" >&2
fi

status=0
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=$?

# The unit and server groups once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/, against the same servers.
started=$SECONDS
scripts/test-sanitize.sh || status=1
echo "test.sh: the sanitizer build and run took $((SECONDS - started)) s"
exit "$status"
