#!/usr/bin/env bash
# The Debian package on this machine, as an administrator meets it:
#   1. the packages are made from the build folder (scripts/package.sh);
#   2. lintian finds no error in them;
#   3. dpkg -i installs them: the tarvelo group, the settings file under /etc
#      (a conffile, 0640 root:tarvelo) and its link beside the commands, the
#      links in /usr/bin, a manual page per command in English and Hungarian,
#      dependencies computed from the binaries, the tarvelo-update@ service
#      and timer templates (systemd-analyze verify finds nothing) and their
#      system user;
#   4. the installed tarvelo starts (its start-up message, exit code 0) and
#      qwin-settings reads and writes /etc/tarvelo/qwin2026.ini, through the
#      link too, keeping its mode and group; a member of the group may read
#      it, another user may not;
#   5. dpkg -r stops and disables the timer instances (no link to a removed
#      template is left) and forgets tarvelo-gui entirely (it has no
#      configuration files, so no state "rc"); dpkg --purge then leaves
#      nothing of the package behind but the tarvelo system user and group,
#      which Debian policy keeps.
#
#   package_test.sh SOURCE_DIR BUILD_DIR
#
# Needs root (exit 77, a skip, otherwise). Installs into this machine, so
# runs of several checkouts take turns through a lock.
set -euo pipefail
src=$1
build=$2

if [ "$(id -u)" != 0 ]; then
    echo "package test: needs root for dpkg; skipped"
    exit 77
fi

fails=0
fail() {
    echo "FAIL: $*"
    fails=$((fails + 1))
}
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
must() {  # a step the rest depends on
    local what=$1
    shift
    if ! "$@"; then
        echo "FAIL: $what"
        exit 1
    fi
    echo "ok: $what"
}

exec 9>/run/lock/tarvelo-package-test.lock
if ! flock -w 1500 9; then
    echo "FAIL: another package test held the lock for 25 minutes"
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-package-XXXXXX")
chmod 755 "$work"
# dpkg, waiting (up to 10 minutes) while another installation holds its lock.
dpkg_waiting() {
    local i rc
    for i in $(seq 1 300); do
        rc=0
        dpkg "$@" >"$work/dpkg.log" 2>&1 || rc=$?
        if [ "$rc" = 0 ] || ! grep -q "lock" "$work/dpkg.log"; then
            cat "$work/dpkg.log"
            return $rc
        fi
        sleep 2
    done
    cat "$work/dpkg.log"
    return 1
}
purge() { dpkg_waiting --purge tarvelo-gui tarvelo >"$work/purge.log" 2>&1; }
# The timer instance the test enables (removing the package disables it).
instance=tarvelo-update@pkgtest.timer
instance_links() { find /etc/systemd/system -name 'tarvelo-update@*' -type l 2>/dev/null; }
cleanup() {
    rm -f /etc/systemd/system/*.wants/$instance
    if dpkg-query -W -f='${Status}' tarvelo 2>/dev/null | grep -qv 'not-installed'; then purge || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
# A package left by an interrupted run goes first.
if dpkg-query -W -f='${Status}' tarvelo 2>/dev/null | grep -qv 'not-installed'; then purge; fi

# ---- 1. build ---------------------------------------------------------------
must "the packages are made" env TARVELO_BUILD_DIR="$build" "$src/scripts/package.sh" "$work/debs"
deb=$(ls "$work"/debs/tarvelo_*_amd64.deb)
debs=("$work"/debs/*.deb)
echo "   ${debs[*]##*/}"

# ---- 2. lintian ---------------------------------------------------------------
lintian_ok() {
    lintian --allow-root --fail-on error --display-info "${debs[@]}" >"$work/lintian.txt" 2>&1
    local rc=$?
    sed 's/^/   lintian: /' "$work/lintian.txt"
    return $rc
}
check "lintian reports no error" lintian_ok
check "lintian shows no hardening tag (Debian's hardening flags are used)" \
    bash -c '! grep -q "hardening-" "$1"' _ "$work/lintian.txt"
no_tmp_in_scripts() {
    local deb dir found=0
    for deb in "${debs[@]}"; do
        dir="$work/control-${deb##*/}"
        dpkg-deb -e "$deb" "$dir"
        for script in preinst postinst prerm postrm; do
            [ -f "$dir/$script" ] || continue
            # /tmp itself or below it (the tmpfiles.d folder is no such path).
            if grep -nE '/tmp(/|$|[^a-z.])' "$dir/$script"; then found=1; fi
        done
    done
    [ "$found" = 0 ]
}
check "the maintainer scripts use no /tmp path" no_tmp_in_scripts
# The window module is loaded by its path, never through the linker's cache;
# the maintainer scripts leave systemd to its helpers.
check "lintian shows no ldconfig or systemctl tag" bash -c '! grep -qE "ldconfig|systemctl" "$1"' _ "$work/lintian.txt"
gui_scripts() {
    local script found=0
    for script in "$work"/control-tarvelo-gui_*/{pre,post}{inst,rm}; do
        [ -e "$script" ] && echo "   ${script##*/}" && found=1
    done
    [ "$found" = 0 ]
}
check "the window module's package has no maintainer scripts" gui_scripts

# ---- 3. install -------------------------------------------------------------
# The engine's lock folder's ACL as it was before: a purge gives it back.
# Only the extended entries (named users and groups, the mask, the default
# ACL): the folder's owner and mode belong to the engine's package, whose
# own tmpfiles entry may set them meanwhile.
extended_acl() { getfacl -p -c /tmp/firebird 2>/dev/null | grep -E '^(default:|user:[^:]|group:[^:]|mask:)' || true; }
acl_before=$(extended_acl)
must "dpkg -i installs the packages" dpkg_waiting -i "${debs[@]}"

field() { dpkg-query -W -f="\${$2}" "$1"; }
depends=$(field tarvelo Depends)
echo "   Depends: $depends"
check "the dependencies: the libraries opened at first use (libfbclient2, libcurl4) and the binaries' (libc6)" \
    bash -c '[[ "$1" == *libfbclient2* && "$1" == *libcurl4* && "$1" == *libc6* && "$1" == *adduser* ]]' _ "$depends"
check "the embedded engine is recommended, the server suggested" \
    bash -c '[[ "$1" == *firebird3.0-server-core* && "$2" == *firebird3.0-server* ]]' _ \
    "$(field tarvelo Recommends)" "$(field tarvelo Suggests)"
if ls "$work"/debs/tarvelo-gui_*.deb >/dev/null 2>&1; then
    check "the window module is its own package, recommended by tarvelo" \
        bash -c '[[ "$1" == *tarvelo-gui* ]] && test -f /usr/lib/tarvelo/tarvelo-gui.so' _ "$(field tarvelo Recommends)"
    check "tarvelo needs no Qt, tarvelo-gui does" \
        bash -c '[[ "$1" != *libqt6* && "$2" == *libqt6widgets6* ]]' _ "$depends" "$(field tarvelo-gui Depends)"
fi
check "the settings file is a conffile" bash -c 'dpkg-query -W -f="\${Conffiles}" tarvelo | grep -q "^ /etc/tarvelo/qwin2026.ini "'
check "the tarvelo system group exists" getent group tarvelo
settings=/etc/tarvelo/qwin2026.ini
mode_owner() { stat -c '%a %U:%G' "$1"; }
check "the settings file is 0640 root:tarvelo" test "$(mode_owner "$settings")" = "640 root:tarvelo"
check "the settings file is reached from beside the commands" \
    test "$(readlink /usr/lib/tarvelo/qwin2026.ini)" = "$settings"

commands=()
for link in /usr/bin/*; do
    [ -L "$link" ] && [[ "$(readlink -f "$link")" == /usr/lib/tarvelo/* ]] && commands+=("${link##*/}")
done
echo "   commands: ${commands[*]}"
check "tarvelo and qwin-settings are installed" bash -c '[[ " $1 " == *" tarvelo "* && " $1 " == *" qwin-settings "* ]]' _ "${commands[*]}"
for cmd in "${commands[@]}"; do
    check "$cmd runs from /usr/lib/tarvelo" test -x "/usr/lib/tarvelo/$cmd"
    check "$cmd has an English manual page" test -f "/usr/share/man/man1/$cmd.1.gz"
    check "$cmd has a Hungarian manual page" test -f "/usr/share/man/hu/man1/$cmd.1.gz"
done
check "the Hungarian page of tarvelo is Hungarian" bash -c 'zcat /usr/share/man/hu/man1/tarvelo.1.gz | grep -q "^\.SH KILÉPÉSI KÓD"'

# The unattended monthly import: the templates, their user, their syntax.
check "the service and timer templates are installed" \
    test -f /usr/lib/systemd/system/tarvelo-update@.service -a -f /usr/lib/systemd/system/tarvelo-update@.timer
check "the firms' folder is installed" test -d /etc/tarvelo/firms
check "the tarvelo system user exists in the tarvelo group" \
    bash -c '[ "$(id -gn tarvelo)" = tarvelo ] && [ "$(getent passwd tarvelo | cut -d: -f7)" = /usr/sbin/nologin ]'
check "the timer runs monthly on the 2nd at a randomised time, catching up missed runs" \
    bash -c 'u=/usr/lib/systemd/system/tarvelo-update@.timer; grep -qx "OnCalendar=\*-\*-02 [0-9:]*" $u &&
        grep -qx "Persistent=true" $u && grep -q "^RandomizedDelaySec=" $u'
# systemd-analyze comes with the systemd package, which works without
# systemd running the machine.
if ! command -v systemd-analyze >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends systemd >/dev/null 2>&1 || true
fi
units_verify() {
    local rc=0
    # An instance of each template, as systemctl would load it.
    systemd-analyze verify --man=no tarvelo-update@pkgtest.service tarvelo-update@pkgtest.timer \
        >"$work/verify.txt" 2>&1 || rc=$?
    sed 's/^/   systemd-analyze: /' "$work/verify.txt"
    [ "$rc" = 0 ] && [ ! -s "$work/verify.txt" ]
}
check "systemd-analyze verify finds nothing in the units" units_verify
# Only done (0) and "this year's page is not out yet" (2) are success: every
# failed month shows in systemctl --failed.
check "the service counts only 0 and 2 as success" \
    bash -c 'grep -qx "SuccessExitStatus=2" /usr/lib/systemd/system/tarvelo-update@.service'
# A firm's timer as the administrator enables it (systemctl makes the link
# without a running systemd too).
enable_instance() { systemctl --quiet enable $instance && [ -n "$(instance_links)" ]; }
check "a timer instance is enabled" enable_instance

# ---- 4. the installed commands ----------------------------------------------
# Start-up check: without ROVA's arguments the program says so and ends
# with exit code 0.
startup() {
    local out rc=0
    out=$(cd "$work" && TARVELO_UI=console /usr/bin/tarvelo 2>&1) || rc=$?
    echo "   $out" | head -3
    [ "$rc" = 0 ] && [[ "$out" == *"A program csak az ROVA programból indítható!"* ]]
}
check "the installed tarvelo starts" startup

qs=/usr/bin/qwin-settings
section="Local InterBase"
check "qwin-settings writes the settings file through the link" \
    $qs set /usr/lib/tarvelo/qwin2026.ini "$section" Embedded 1
check "qwin-settings writes a password read from standard input" \
    bash -c 'printf "%s\n" "csomag-jelszo" | "$1" set /etc/tarvelo/qwin2026.ini "$2" PassWord40 -' _ $qs "$section"
check "the link stays a link" test -L /usr/lib/tarvelo/qwin2026.ini
check "the file keeps 0640 root:tarvelo" test "$(mode_owner "$settings")" = "640 root:tarvelo"
check "qwin-settings reads the values back" \
    test "$($qs get $settings "$section" Embedded):$($qs get --reveal $settings "$section" PassWord40)" = "1:csomag-jelszo"
check "get shows the password only with --reveal" bash -c '! "$1" get "$2" "$3" PassWord40 >/dev/null 2>&1' _ $qs "$settings" "$section"
check "the settings file keeps its LF line ends" bash -c '! grep -q $'"'"'\r'"'"' "$1"' _ "$settings"
check "the password is stored protected" bash -c '! grep -q csomag-jelszo "$1"' _ "$settings"
check "show masks the password" bash -c '"$1" show "$2" | grep -qx "PassWord40=\*\*\*\*\*"' _ $qs "$settings"

gid=$(getent group tarvelo | cut -d: -f3)
as_member() { setpriv --reuid=nobody --regid=nogroup --groups="$gid" "$@"; }
as_other() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
check "a member of the tarvelo group reads the settings" \
    test "$(as_member $qs get $settings "$section" fbprior)" = fb40
other_denied() {
    ! as_other cat $settings >/dev/null 2>"$work/other.err" && grep -q "Permission denied" "$work/other.err"
}
check "another user may not read the settings" other_denied

# A member of the group runs the installed program with the embedded engine
# (its lock folder): the demo firm's database, the demo page served on
# 127.0.0.1. The market-priced petrol receives its prices.
isql() { isql-fb -q -user SYSDBA "$@"; }
member_import() {
    local db="$work/db/user.fdb" port="" i rc=0
    install -d -m 2770 -g tarvelo "$work/db" "$work/run" "$work/pages"
    sed "s|@DATABASE@|$db|" "$src/data/demo/create_demo_db.sql" | isql -i /dev/stdin >/dev/null || return 1
    chgrp tarvelo "$db" && chmod 0660 "$db"
    cp "$src/data/demo/nav_arak_2026.html" "$work/pages/"
    "$build/bin/serve-files" "$work/pages" 0 "$work/port.txt" >/dev/null &
    local server=$!
    for i in $(seq 1 100); do
        [ -s "$work/port.txt" ] && break
        sleep 0.1
    done
    port=$(cat "$work/port.txt" 2>/dev/null || true)
    if [ -z "$port" ]; then
        kill "$server"
        return 1
    fi
    printf "UPDATE OR INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', 'http://127.0.0.1:%s/nav_arak_2026.html') MATCHING (NEV);\nCOMMIT;\n" \
        "$port" | isql "$db" -i /dev/stdin
    echo SYSDBA | $qs set $settings "$section" UserName40 -
    (cd "$work/run" && as_member env -u TMPDIR TARVELO_UI=console /usr/bin/tarvelo "$db" ROVA titok </dev/null) \
        >"$work/import.txt" 2>&1 || rc=$?
    sed 's/^/   tarvelo: /' "$work/import.txt" | tail -5
    local stored
    stored=$(printf 'SET LIST ON;\nSELECT COUNT(*) AS N FROM UZAAR WHERE UZAID = 5 AND UZAAR > 0;\n' |
        isql "$db" -i /dev/stdin | awk '$1 == "N" { print $2 }')
    echo "   exit code $rc, market-priced petrol prices: $stored"
    # The monthly service's command as the tarvelo user, with a firm file as
    # the administrator writes it: a price deleted meanwhile comes back, a
    # changed one stays.
    local urc=0 back kept
    printf "DELETE FROM UZAAR WHERE UZAID = 5 AND DATUM = '2026-01-01';\nUPDATE UZAAR SET UZAAR = 111 WHERE UZAID = 1 AND DATUM = '2026-02-01';\nCOMMIT;\n" |
        isql "$db" -i /dev/stdin
    printf 'TARVELO_DATABASE=%s\n' "$db" >/etc/tarvelo/firms/pkgtest.conf
    (
        set -a
        . /etc/tarvelo/firms/pkgtest.conf
        cd "$work/run" && setpriv --reuid=tarvelo --regid=tarvelo --init-groups \
            env TARVELO_UI=console /usr/bin/tarvelo --unattended "$TARVELO_DATABASE" tarvelo - "${TARVELO_SERVER:-}" </dev/null
    ) >"$work/unattended.txt" 2>&1 || urc=$?
    rm -f /etc/tarvelo/firms/pkgtest.conf
    kill "$server"
    sed 's/^/   tarvelo --unattended: /' "$work/unattended.txt" | tail -4
    back=$(printf "SET LIST ON;\nSELECT COUNT(*) AS N FROM UZAAR WHERE UZAID = 5 AND DATUM = '2026-01-01';\n" |
        isql "$db" -i /dev/stdin | awk '$1 == "N" { print $2 }')
    kept=$(printf "SET LIST ON;\nSELECT CAST(UZAAR AS INTEGER) AS N FROM UZAAR WHERE UZAID = 1 AND DATUM = '2026-02-01';\n" |
        isql "$db" -i /dev/stdin | awk '$1 == "N" { print $2 }')
    echo "   unattended: exit code $urc, January market-priced petrol rows: $back, February petrol: $kept"
    [ "$rc" = 1 ] && [ "$stored" = 12 ] && [ "$urc" = 0 ] && [ "$back" = 1 ] && [ "$kept" = 111 ]
}
check "a member of the tarvelo group imports with the embedded engine; the service user runs it unattended" member_import
check "the member's temporary folder went with the run" \
    bash -c '[ -z "$(find /tmp -maxdepth 1 -name "Quorvex-*" -user nobody)" ]'

# ---- 5. remove, purge ---------------------------------------------------------
dpkg-query -L tarvelo >"$work/files.txt"
if dpkg-query -W tarvelo-gui >/dev/null 2>&1; then dpkg-query -L tarvelo-gui >>"$work/files.txt"; fi
must "dpkg -r removes the packages" dpkg_waiting -r tarvelo-gui tarvelo
check "the timer instances are disabled, no link to the removed templates is left ($(instance_links | tr '\n' ' '))" \
    test -z "$(instance_links)"
status() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true; }
check "tarvelo keeps its configuration files until the purge" test "$(status tarvelo)" = config-files
check "dpkg forgot tarvelo-gui at the removal (it has no configuration files)" \
    bash -c '[ "$1" = "" ] || [ "$1" = not-installed ]' _ "$(status tarvelo-gui)"
must "dpkg --purge removes the packages" purge
check "dpkg forgot the packages" bash -c '! dpkg-query -W -f="\${Status}" tarvelo tarvelo-gui 2>/dev/null | grep -q .'
left=()
while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    # The root folder, which packages made by dpkg-deb list as "/.".
    [ "$path" = /. ] && continue
    # Folders other packages share (/usr/bin, /usr/share/man/...) stay.
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    left+=("$path")
done <"$work/files.txt"
for path in /etc/tarvelo /usr/lib/tarvelo; do
    [ -e "$path" ] && left+=("$path")
done
check "nothing of the package is left (${left[*]:-})" test "${#left[@]}" = 0
check "the group's rights on the engine's lock folder are gone" \
    bash -c '! getfacl -pR /tmp/firebird 2>/dev/null | grep -q "group:tarvelo"'
check "the lock folder's ACL is as it was before the installation" \
    test "$(extended_acl)" = "$acl_before"
check "no permission override is left" bash -c '! dpkg-statoverride --list | grep -q tarvelo'
check "the tarvelo system user and group stay, as policy keeps them" \
    bash -c 'getent passwd tarvelo >/dev/null && getent group tarvelo >/dev/null'

if [ "$fails" != 0 ]; then
    echo "$fails check(s) failed"
    exit 1
fi
echo "package test: all checks passed"
