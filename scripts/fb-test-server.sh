#!/usr/bin/env bash
# A private Firebird 3 server for the tests that need a real server.
#
#   scripts/fb-test-server.sh start   installs firebird3.0-server when missing
#                                     (without letting the system service start),
#                                     starts a server on 127.0.0.1 and a free port
#                                     with its own configuration, security database
#                                     and lock folder in a new temporary folder, and
#                                     prints
#                                       export TARVELO_FB_SERVER_PORT=<port>
#                                       export TARVELO_FB_SERVER_PASSWORD=<SYSDBA password>
#                                       export TARVELO_FB_SERVER_DIR=<its folder>
#                                     (use: eval "$(scripts/fb-test-server.sh start)")
#   scripts/fb-test-server.sh stop    stops the server of TARVELO_FB_SERVER_DIR and
#                                     removes that folder
#
# Several runs may have their own servers at the same time. The SYSDBA
# password is TARVELO_FB_SERVER_PASSWORD when set, else "masterkey" (the server
# listens on 127.0.0.1 only and lives as long as one test run).
# Must run as root (the server and the package installation need it).
set -euo pipefail

STATE_DIR="${TARVELO_FB_SERVER_DIR:-}"
PASSWORD="${TARVELO_FB_SERVER_PASSWORD:-masterkey}"
FB_LIB=/usr/lib/x86_64-linux-gnu/firebird/3.0

log() { echo "fb-test-server: $*" >&2; }

install_server() {
    if dpkg -s firebird3.0-server >/dev/null 2>&1 && [ -x /usr/sbin/firebird ]; then
        return
    fi
    log "installing firebird3.0-server"
    # Keep the package's own service from starting: the tests run their own instance.
    local policy=/usr/sbin/policy-rc.d made_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' >"$policy"
        chmod 755 "$policy"
        made_policy=1
        trap 'rm -f /usr/sbin/policy-rc.d' EXIT
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y -q firebird3.0-server firebird3.0-utils >&2; then
        apt-get update -q >&2
        apt-get install -y -q firebird3.0-server firebird3.0-utils >&2
    fi
    if [ "$made_policy" = 1 ]; then
        rm -f "$policy"
        trap - EXIT
    fi
    # Should a service have come up anyway, switch it off (it is not ours to use).
    if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet firebird3.0 2>/dev/null; then
        systemctl stop firebird3.0 || true
        systemctl disable firebird3.0 || true
    elif [ -x /etc/init.d/firebird3.0 ]; then
        /etc/init.d/firebird3.0 stop >/dev/null 2>&1 || true
    fi
}

free_port() {
    python3 - <<'PY' 2>/dev/null && return
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
    local p
    for p in $(seq 30500 30999); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return
        fi
    done
    log "no free port"
    exit 1
}

start() {
    if [ -n "$STATE_DIR" ] && [ -f "$STATE_DIR/server.pid" ] && kill -0 "$(cat "$STATE_DIR/server.pid")" 2>/dev/null; then
        log "already running"
        cat "$STATE_DIR/env"
        return
    fi
    install_server
    STATE_DIR="$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-fb-server-XXXXXX")"
    # A start that fails half-way leaves nothing behind.
    trap 'stop >/dev/null 2>&1' EXIT
    mkdir -p "$STATE_DIR/root" "$STATE_DIR/lock" "$STATE_DIR/tmp"
    chmod 700 "$STATE_DIR"
    local root="$STATE_DIR/root" port
    port="$(free_port)"
    # The server's root folder: its own configuration, the package's code and messages.
    local item
    for item in UDF lib plugins firebird.msg plugins.conf fbtrace.conf; do
        ln -s "$FB_LIB/$item" "$root/$item"
    done
    # The character set module must be a real folder of the root: through a
    # link the server loads it but knows none of its character sets.
    mkdir "$root/intl"
    cp -L "$FB_LIB/intl/libfbintl.so" "$FB_LIB/intl/fbintl.conf" "$root/intl/"
    cat >"$root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
ServerMode = Super
DatabaseAccess = Full
UdfAccess = None
WireCrypt = Enabled
AuthServer = Srp
UserManager = Srp
CONF
    : >"$root/databases.conf"
    export FIREBIRD="$root" FIREBIRD_LOCK="$STATE_DIR/lock" FIREBIRD_TMP="$STATE_DIR/tmp"
    # A fresh security database with SYSDBA, made with the embedded engine.
    local pw_sql=${PASSWORD//\'/\'\'}
    local made=1
    isql-fb -q -user SYSDBA >"$STATE_DIR/isql.log" 2>&1 <<SQL || made=0
create database '$root/security3.fdb';
create user SYSDBA password '$pw_sql' using plugin Srp;
commit;
quit;
SQL
    if [ "$made" != 1 ] || [ ! -f "$root/security3.fdb" ]; then
        log "could not make the security database:"
        cat "$STATE_DIR/isql.log" >&2
        exit 1
    fi
    /usr/sbin/firebird >"$STATE_DIR/server.log" 2>&1 </dev/null &
    local pid=$!
    echo "$pid" >"$STATE_DIR/server.pid"
    # Wait until the port answers.
    local i up=0
    for i in $(seq 1 150); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            up=1
            break
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    if [ "$up" != 1 ]; then
        log "the server did not come up:"
        cat "$STATE_DIR/server.log" >&2
        exit 1
    fi
    printf 'export TARVELO_FB_SERVER_PORT=%s\nexport TARVELO_FB_SERVER_PASSWORD=%q\nexport TARVELO_FB_SERVER_DIR=%q\n' \
        "$port" "$PASSWORD" "$STATE_DIR" >"$STATE_DIR/env"
    chmod 600 "$STATE_DIR/env"
    trap - EXIT
    log "Firebird server (pid $pid) on 127.0.0.1:$port"
    cat "$STATE_DIR/env"
}

stop() {
    if [ -z "$STATE_DIR" ] || [ ! -d "$STATE_DIR" ]; then
        log "no server folder (TARVELO_FB_SERVER_DIR): nothing to stop"
        return
    fi
    if [ -f "$STATE_DIR/server.pid" ]; then
        local pid
        pid="$(cat "$STATE_DIR/server.pid")"
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            local i
            for i in $(seq 1 50); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    rm -rf "$STATE_DIR"
}

case "${1:-}" in
start) start ;;
stop) stop ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
