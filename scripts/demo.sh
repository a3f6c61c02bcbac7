#!/usr/bin/env bash
# The demo: installs what Tarvelo needs, builds it (the program and its
# commands, not the tests), creates (once) the demo
# firm's database under demo/ with the embedded Firebird engine, writes the
# settings file beside a copy of the program, serves a 2026 price page on
# 127.0.0.1 (in today's shape: protected and market price columns, "-" where
# a month has only one of them) and runs the import in the console twice:
# first into the empty price table, then after a stored price was changed,
# answering the question with Yes. It ends with the stored prices as a table,
# the market-priced petrol among them.
#
# TARVELO_BUILD_DIR names another build folder; TARVELO_DEMO_NO_BUILD=1 skips
# the installation and the build (the folder must hold a built tree).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="$root/${TARVELO_BUILD_DIR:-build}"

if [ "${TARVELO_DEMO_NO_BUILD:-0}" != 1 ]; then
    # Only what the console program needs: no Qt, no test packages, no tests
    # or benchmarks, no debug information.
    scripts/install-deps.sh --main
    scripts/build.sh -DTARVELO_TESTS=OFF -DTARVELO_GUI=OFF -DCMAKE_BUILD_TYPE=Release
fi

demo="$root/demo"
db="$demo/db/2026/user/user.fdb"
mkdir -p "$demo/bin" "$demo/work" "$demo/db/2026/user" "$demo/pages"
chmod 700 "$demo"
# The embedded engine's lock folder: one of the demo's own, so any user can run it.
export FIREBIRD_LOCK="${FIREBIRD_LOCK:-$demo/lock}"
mkdir -p "$FIREBIRD_LOCK"

isql() { isql-fb -q -user SYSDBA "$@"; }
sql() { isql "$db" -i /dev/stdin; }

if [ ! -f "$db" ]; then
    echo "== creating the demo database: $db"
    sed "s|@DATABASE@|$db|" data/demo/create_demo_db.sql | isql -i /dev/stdin
fi

echo "== the program and its settings file: $demo/bin"
cp -f "$build/bin/tarvelo" "$demo/bin/tarvelo"
ini="$demo/bin/qwin2026.ini"
rm -f "$ini"
settings() { "$build/bin/qwin-settings" set "$ini" "Local InterBase" "$1" "$2"; }
settings Path "$demo/db"
settings fbprior fb40
settings Embedded 1
settings Portfb40 6648
# The credentials are stored protected and given on standard input only; the
# embedded engine takes the user name as given (the database's owner) and
# checks no password.
secret() { printf '%s\n' "$2" | "$build/bin/qwin-settings" set "$ini" "Local InterBase" "$1" -; }
secret UserName SYSDBA
secret PassWord demo-jelszo
secret UserName40 SYSDBA
secret PassWord40 demo-jelszo
"$build/bin/qwin-settings" show "$ini"

echo "== serving the price page on 127.0.0.1"
cp -f data/demo/nav_arak_2026.html "$demo/pages/"
rm -f "$demo/port.txt"
"$build/bin/serve-files" "$demo/pages" 0 "$demo/port.txt" >/dev/null &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    [ -s "$demo/port.txt" ] && break
    sleep 0.1
done
port=$(cat "$demo/port.txt")
url="http://127.0.0.1:$port/nav_arak_2026.html"
echo "   $url"
sql <<SQL
UPDATE OR INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '$url') MATCHING (NEV);
COMMIT;
SQL

run_tarvelo() {
    # ROVA's command line: database path, user name, password.
    set +e
    (cd "$demo/work" && TARVELO_UI=console "$demo/bin/tarvelo" "$db" ROVA titok)
    local rc=$?
    set -e
    echo
    echo "== exit code: $rc (1: the prices were stored)"
}

echo
echo "== first run: the page's prices are stored (missing ones inserted without a question)"
run_tarvelo </dev/null

echo
echo "== the March petrol price (480 on the page) is changed to 600 in the database"
sql <<'SQL'
UPDATE UZAAR SET UZAAR = 600 WHERE UZAID = 1 AND DATUM = '2026-03-01';
COMMIT;
SQL
echo "== second run: the program asks before it replaces it (answer: i = yes)"
echo i | run_tarvelo

echo
echo "== the stored prices (Ft/l)"
sql <<'SQL'
SET LIST OFF;
SELECT CAST(A.DATUM AS CHAR(10)) AS DATUM,
       MAX(CASE WHEN A.UZAID = 1 THEN A.UZAAR END) AS BENZIN,
       MAX(CASE WHEN A.UZAID = 2 THEN A.UZAAR END) AS DIZEL,
       MAX(CASE WHEN A.UZAID = 3 THEN A.UZAAR END) AS KEVEREK,
       MAX(CASE WHEN A.UZAID = 4 THEN A.UZAAR END) AS AUTOGAZ,
       MAX(CASE WHEN A.UZAID = 5 THEN A.UZAAR END) AS BENZIN_PIACI
FROM UZAAR A GROUP BY A.DATUM ORDER BY A.DATUM;
SQL
