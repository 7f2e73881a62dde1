#!/usr/bin/env bash
# Builds synchub for 64-bit Windows with Debian's mingw-w64 and tests it under Wine (Debian 12, as root).
#
#   bash scripts/windows.sh [--no-test]
#
# 1. Installs what is missing with apt-get (mingw-w64, Wine, dpkg-dev, ...).
# 2. Builds MariaDB Connector/C from Debian's own source package of MariaDB (apt-get source; a
#    deb-src line is added when there is none), TLS through SChannel, authentication plugins built in.
# 3. Cross-builds synchub.exe and packs dist/synchub-<version>-windows-x64.zip.
# 4. Under Wine, against a throwaway MariaDB: installs the service with -INSTALL -SILENT, starts it
#    with sc start, waits for start-up and a cycle, pauses and continues it, stops it with net stop
#    while a cycle is held up, checks a failed start, uninstalls it, and runs synchub.exe --once and
#    --check (over TLS when the server offers it). Every step is checked for its effect.
#    The server is the one named by SYNCHUB_TEST_HOST, _PORT, _USER and _PASSWORD when they are set,
#    else its own on 127.0.0.1:${SYNCHUB_WINDOWS_TEST_PORT:-33308} with its data in
#    ${SYNCHUB_WINDOWS_TEST_DIR:-/tmp/synchub-mariadb-win}.
#
# Everything it builds lies in build-windows/ (git-ignored, MariaDB's sources included) and dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build-windows
run_test=1
[ "${1:-}" = "--no-test" ] && run_test=0

step() { printf '\n== %s\n' "$*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
started=$SECONDS

# ---------------------------------------------------------------------------------------------
step "Packages"
packages=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 libz-mingw-w64-dev cmake make dpkg-dev zip unzip wine wine64
          mariadb-client procps curl)
# Its own test server makes its certificates with openssl.
[ -z "${SYNCHUB_TEST_HOST:-}" ] && packages+=(mariadb-server openssl)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# The posix thread flavour: the win32 one has no std::thread in GCC 12.
command -v x86_64-w64-mingw32-g++-posix >/dev/null || fail "x86_64-w64-mingw32-g++-posix not found"

# Debian's source packages (apt-get source) need a deb-src line; one is added when there is none.
ensure_deb_src() {
    if ! grep -rqs '^deb-src\|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        # shellcheck disable=SC1091
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        cat >/etc/apt/sources.list.d/synchub-deb-src.sources <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
        apt-get update -qq
    fi
}

# ---------------------------------------------------------------------------------------------
step "MariaDB Connector/C from Debian's source package"
connector=$work/connector-c
if [ ! -f "$connector/lib/mariadb/libmariadb.dll" ] || [ ! -f "$connector/COPYING.LIB" ]; then
    ensure_deb_src
    mkdir -p "$work/src"
    source_dir=$(find "$work/src" -maxdepth 3 -path '*/libmariadb/CMakeLists.txt' -printf '%h\n' | head -n1)
    if [ -z "$source_dir" ]; then
        # The newest version whose files the mirror serves (a security update's sources may be missing).
        (
            cd "$work/src"
            apt-get source -qq mariadb >/dev/null 2>&1 && exit 0
            for v in $(apt-cache showsrc mariadb | awk '/^Version:/ {print $2}' | sort -rV); do
                rm -rf -- ./mariadb-*/
                apt-get source -qq "mariadb=$v" >/dev/null 2>&1 && exit 0
            done
            exit 1
        ) || fail "apt-get source mariadb"
        source_dir=$(find "$work/src" -maxdepth 3 -path '*/libmariadb/CMakeLists.txt' -printf '%h\n' | head -n1)
    fi
    echo "Connector/C from $source_dir"
    rm -rf "$work/connector-build"
    nice -n 19 cmake -S "$source_dir" -B "$work/connector-build" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$connector" \
        -DWITH_SSL=SCHANNEL -DWITH_CURL=OFF -DWITH_UNIT_TESTS=OFF \
        -DCLIENT_PLUGIN_DIALOG=STATIC -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC \
        -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
        -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=STATIC -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC \
        -DCLIENT_PLUGIN_MYSQL_OLD_PASSWORD=STATIC -DCLIENT_PLUGIN_PVIO_SHMEM=STATIC \
        >"$work/connector-configure.log" 2>&1 || { tail -30 "$work/connector-configure.log"; fail "Connector/C configure"; }
    nice -n 19 cmake --build "$work/connector-build" -j2 >"$work/connector-build.log" 2>&1 ||
        { tail -30 "$work/connector-build.log"; fail "Connector/C build"; }
    cmake --install "$work/connector-build" >/dev/null
    cp "$source_dir/COPYING.LIB" "$connector/COPYING.LIB"
fi
# Nothing but system DLLs may be needed beside it.
x86_64-w64-mingw32-objdump -p "$connector/lib/mariadb/libmariadb.dll" | awk '/DLL Name/ {print $3}' |
    grep -viE '^(advapi32|bcrypt|crypt32|kernel32|msvcrt|secur32|shlwapi|ws2_32)\.dll$' &&
    fail "libmariadb.dll needs more than system DLLs"

# ---------------------------------------------------------------------------------------------
step "cpp-httplib from Debian's source package"
# Debian's libcpp-httplib-dev splits the library into a header of declarations and a Linux shared
# library; its source package holds the upstream single header (with Debian's patches), which the
# Windows build compiles in.
httplib_dir() { find "$work/src" -maxdepth 2 -path '*/cpp-httplib-*/httplib.h' -printf '%h\n' | head -n1; }
mkdir -p "$work/src"
if [ -z "$(httplib_dir)" ]; then
    ensure_deb_src
    (cd "$work/src" && apt-get source -qq cpp-httplib >/dev/null 2>&1) || fail "apt-get source cpp-httplib"
fi
httplib=$(httplib_dir)
[ -n "$httplib" ] || fail "no httplib.h in cpp-httplib's source package"
echo "cpp-httplib from $httplib"

# ---------------------------------------------------------------------------------------------
step "synchub.exe"
nice -n 19 cmake -S . -B "$work/synchub" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSYNCHUB_CONNECTOR_DIR="$connector" -DSYNCHUB_HTTPLIB_DIR="$httplib" \
    >"$work/synchub-configure.log" 2>&1 ||
    { tail -30 "$work/synchub-configure.log"; fail "configure"; }
nice -n 19 cmake --build "$work/synchub" -j2 >"$work/synchub-build.log" 2>&1 ||
    { grep -E 'error|Error' -A5 "$work/synchub-build.log" | head -60; fail "build"; }
exe=$work/synchub/synchub.exe
x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name/ {print $3}' |
    grep -viE '^(advapi32|kernel32|msvcrt|ws2_32|libmariadb)\.dll$' && fail "synchub.exe needs more than system DLLs and libmariadb.dll"

step "dist/ zip"
version=$(sed -n 's/^project(synchub VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=synchub-$version-windows-x64
stage=$work/stage/$name
rm -rf "$work/stage" && mkdir -p "$stage" dist
x86_64-w64-mingw32-strip -o "$stage/synchub.exe" "$exe"
cp "$connector/lib/mariadb/libmariadb.dll" "$connector/COPYING.LIB" "$stage/"
cp "$httplib/LICENSE" "$stage/LICENSE-cpp-httplib.txt"
# Windows line ends for the texts an operator opens in Notepad.
sed 's/$/\r/' packaging/windows/MONITOR.INI >"$stage/MONITOR.INI"
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
rm -f "dist/$name.zip"
(cd "$work/stage" && zip -q -r -X "$root/dist/$name.zip" "$name")
unzip -l "dist/$name.zip"

if [ "$run_test" = 0 ]; then
    echo "built dist/$name.zip in $((SECONDS - started)) s (test skipped)"
    exit 0
fi

# ---------------------------------------------------------------------------------------------
step "Database for the test"
own_server=0
if [ -n "${SYNCHUB_TEST_HOST:-}" ]; then
    db_host=$SYNCHUB_TEST_HOST db_port=${SYNCHUB_TEST_PORT:-33306}
    db_user=${SYNCHUB_TEST_USER:-synchub} db_password=${SYNCHUB_TEST_PASSWORD:-synchub}
else
    db_host=127.0.0.1 db_port=${SYNCHUB_WINDOWS_TEST_PORT:-33308} db_user=synchub db_password=synchub
    server_env=(SYNCHUB_TEST_PORT="$db_port" SYNCHUB_TEST_DIR="${SYNCHUB_WINDOWS_TEST_DIR:-/tmp/synchub-mariadb-win}")
    out=$(env "${server_env[@]}" bash scripts/test-server.sh start)
    echo "$out"
    case "$out" in *"already running"*) ;; *) own_server=1 ;; esac
fi
erp=synchub_win_erp app=synchub_win_app
sql() { mariadb --no-defaults -h"$db_host" -P"$db_port" -u"$db_user" -p"$db_password" "$@"; }
sql -e "drop database if exists $erp; drop database if exists $app;
        create database $erp character set utf8mb4; create database $app character set utf8mb4;"
sql "$erp" <sample/erp.sql
sql "$app" <sample/app.sql
monitor() { sql -N "$erp" -e "select descricao from log_monitor where codigo > ${1:-0} order by codigo"; }
last_log() { sql -N "$erp" -e "select coalesce(max(codigo), 0) from log_monitor"; }
processes() { sql -N -e "show processlist"; }

step "Wine"
export WINEPREFIX=$work/wine WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
unset DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    [ "$own_server" = 1 ] && env "${server_env[@]}" bash scripts/test-server.sh stop || true
}
trap cleanup EXIT
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
wine wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot -i"; }
wineserver -w
# Without a persistent server the services die when the last client exits. The first client starts
# services.exe, whose children (the service) inherit this trace of the event log calls.
wineserver -p
events=$work/wine-events.log
WINEDEBUG=-all,+eventlog wine cmd /c exit >"$events" 2>&1

# Installed under a path with a blank, so the registered command line needs its quotes.
dir='C:\Program Files\synchub'
unix_dir=$WINEPREFIX/drive_c/Program\ Files/synchub
mkdir -p "$unix_dir" && unzip -q -j -o "dist/$name.zip" -d "$unix_dir"
write_ini() {
    cat <<INI | sed 's/$/\r/' >"$unix_dir/MONITOR.INI"
; written by scripts/windows.sh
[SYNCHUB]
HOST=$db_host
PORTA=$db_port
BANCO=$app
USUARIO=$db_user
SENHA=$db_password
HOST_I=$db_host
PORTA_I=$db_port
BANCO_I=$erp
USUARIO_I=$db_user
SENHA_I=$db_password
EMPRESA=1
TIPOMOVIMENTO=5
SETOR=1
HISTORICO=12
TABELACUSTO=0
TEMPOQUARVEX=4000
METRICS=127.0.0.1:$metrics_port
INI
}
# A port nothing listens on, for the service's metrics.
metrics_port=$(for p in $(seq 39464 39564); do (echo >"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; break; }; done)
write_ini
# Sets one key of the installed MONITOR.INI (the first occurrence of a key is the one read).
ini_set() {
    local file=$unix_dir/MONITOR.INI
    if grep -q "^$1=" "$file"; then
        sed -i "s|^$1=.*|$1=$2\r|" "$file"
    else
        printf '%s=%s\r\n' "$1" "$2" >>"$file"
    fi
}
synchub() { wine "$dir\\synchub.exe" "$@"; }
check() { wine "$work/synchub/tests/windows/synchub-wine-check.exe" "$@" | tr -d '\r'; }
state() { check status | sed -n 's/^state=\([A-Z_]*\).*/\1/p'; }
wait_state() {  # wait_state STATE SECONDS
    for _ in $(seq 1 $(($2 * 5))); do
        [ "$(state)" = "$1" ] && return 0
        sleep 0.2
    done
    check status >&2 || true
    fail "the service did not reach $1 within $2 s"
}
wait_for() {  # wait_for FILE-or-command TEXT SECONDS
    for _ in $(seq 1 $(($3 * 5))); do
        grep -qF -- "$2" < <($1) && return 0
        sleep 0.2
    done
    fail "'$2' did not appear within $3 s"
}
expect_lines() {  # expect_lines WHAT ACTUAL EXPECTED-LINES...: each expected line, in this order
    local what=$1 actual=$2 rest
    shift 2
    rest=$actual
    for line in "$@"; do
        case "$rest" in
        *"$line"*) rest=${rest#*"$line"} ;;
        *) printf '%s\n' "$actual" >&2; fail "$what: '$line' missing or out of order" ;;
        esac
    done
}

step "MONITOR.INI: the profile functions and the Linux reader agree"
check ini >"$work/ini-check.log" || { cat "$work/ini-check.log"; fail "the INI readers disagree"; }
echo "$(grep -c '^ok' "$work/ini-check.log") lookups agree"

step "-INSTALL -SILENT"
out=$(synchub -INSTALL -SILENT)
[ -z "$out" ] || fail "-SILENT printed: $out"
check config | tee "$work/config.txt"
expected_config="type=16
start=2
error=1
path=\"$dir\\synchub.exe\"
group=NORTAVEL
dependencies=
account=LocalSystem
display=NORTAVEL - Quarvex"
[ "$(cat "$work/config.txt")" = "$expected_config" ] || fail "registration differs from: $expected_config"
[ "$(state)" = STOPPED ] || fail "not listed as stopped after -INSTALL"
# Event Viewer renders an entry from the message file registered for its source.
check messages | tee "$work/messages.txt"
[ "$(cat "$work/messages.txt")" = $'0x40000001: probe text\n0xc0000002: probe text' ] ||
    fail "the registered message file does not render the entries' text"

step "sc start: start pending while start-up is held up, then running, start-up and a cycle"
before=$(last_log)
# Start-up's first monitor log line waits for a lock on the monitor log, so the start stays pending.
sql "$erp" -e "lock tables log_monitor write; do sleep(6); unlock tables;" &
locker=$!
wait_for processes "do sleep(6)" 10
wine sc start cadQuarvex >/dev/null
wait_state START_PENDING 10
first=$(check status)
echo "$first"
sleep 3
second=$(check status)
echo "$second"
case "$first$second" in
*RUNNING* | *STOPPED*) fail "start-up was not held up by the lock" ;;
esac
[[ $first == "state=START_PENDING accepted=NONE wait_hint=5000 "* ]] || fail "controls accepted while start pending"
checkpoint() { sed -n 's/.* checkpoint=\([0-9]*\) .*/\1/p' <<<"$1"; }
[ "$(checkpoint "$second")" -gt "$(checkpoint "$first")" ] || fail "the start-pending checkpoint did not rise"
wait "$locker"
wait_state RUNNING 30
check status | tee "$work/status.txt"
grep -q '^state=RUNNING accepted=STOP,PAUSE_CONTINUE,SHUTDOWN wait_hint=5000 ' "$work/status.txt" ||
    fail "running with the wrong controls or wait hint"
wait_for "cat $events" "Cycle ended after" 60
expect_lines "monitor log of the service" "$(monitor "$before")" \
    "Conectado interno" "Conectado externo" \
    "ENVIANDO TABELA usuario" "usuarioENVIADO COM SUCESSO" "ENVIANDO TABELA estoque" \
    "ENVIANDO fotos" "fotos ENVIADO COM SUCESSO." \
    "RECEBENDO DADOS DE cliente" "cliente RECEBIDO COM SUCESSO." \
    "RECEBENDO DADOS DE pedido" "Pedido sincronizado." "Item sincronizado." "pedido RECEBIDO COM SUCESSO." \
    "ENVIANDO STATUS DE pedido"
expect_lines "event log of the service" "$(cat "$events")" 'trace:eventlog:ReportEventW L"Service started"' \
    'trace:eventlog:ReportEventW L"Cycle ended after '

step "/metrics, /health and --status of the running service"
health=$(curl -s -w ' %{http_code}' "http://127.0.0.1:$metrics_port/health") || fail "no answer on /health"
[[ $health == "ok: "*" 200" ]] || fail "/health: $health"
curl -s "http://127.0.0.1:$metrics_port/metrics" | grep -Eq '^synchub_cycles_total [1-9]' ||
    fail "/metrics counts no cycle"
# Beside MONITOR.INI, which the service (LocalSystem) may write.
synchub --status >"$work/status.out" 2>&1 || { cat "$work/status.out"; fail "--status"; }
grep -qF "state $dir\MONITOR.state, written " <(tr -d '\r' <"$work/status.out") ||
    { cat "$work/status.out"; fail "--status did not read the state beside MONITOR.INI"; }

step "pause and continue: the cycles go on"
check pause | grep -q '^state=PAUSED accepted=STOP,PAUSE_CONTINUE,SHUTDOWN' || fail "pause"
paused_at=$(last_log)
wait_for "monitor $paused_at" "ENVIANDO TABELA usuario" 20
check continue | grep -q '^state=RUNNING' || fail "continue"
expect_lines "event log" "$(cat "$events")" 'L"Service paused; the cycles go on"' 'L"Service continued"'

step "net stop while a cycle is held up: the stop waits for it"
# Right after a cycle ended, the app's orders are locked; the next cycle blocks on it, and the stop is
# asked for in the middle of that cycle.
cycles=$(grep -c 'Cycle ended after' "$events")
for _ in $(seq 1 100); do
    [ "$(grep -c 'Cycle ended after' "$events")" -gt "$cycles" ] && break
    sleep 0.2
done
held_at=$(last_log)
sql "$app" -e "lock tables pedido write; do sleep(10); unlock tables;" &
locker=$!
wait_for "monitor $held_at" "RECEBENDO DADOS DE pedido" 20
stop_at=$(last_log)
wine net stop cadQuarvex >/dev/null || true
sleep 1
[ "$(state)" = STOP_PENDING ] || fail "not stop pending while the cycle runs"
wait_state STOPPED 30
wait "$locker"
expect_lines "monitor log of the held-up cycle" "$(monitor "$stop_at")" "pedido RECEBIDO COM SUCESSO."
expect_lines "event log" "$(cat "$events")" 'L"Service continued"' 'L"Cycle ended after ' 'L"Service stopped"'
pgrep -f 'Program Files.synchub.synchub\.exe' >/dev/null && fail "synchub.exe still runs after the stop"

step "a failed start is reported and the service stays stopped"
ini_set SETOR x
wine sc start cadQuarvex >/dev/null || true
wait_state STOPPED 30
check status | grep -q 'exit=1066 service_exit=1$' || { check status; fail "exit codes of a failed start"; }
# Filed as an error (Wine traces error entries as err:, the others as trace:).
wait_for "cat $events" "err:eventlog:ReportEventW L\"Service failed on start: 'x' is not a valid integer value\"" 10
write_ini

step "-UNINSTALL -SILENT"
out=$(synchub -UNINSTALL -SILENT)
[ -z "$out" ] || fail "-SILENT printed: $out"
check status >/dev/null && fail "still listed after -UNINSTALL"
wine reg query 'HKLM\System\CurrentControlSet\Services\EventLog\Application\cadQuarvex' >/dev/null 2>&1 &&
    fail "event source still registered"
echo "gone"

step "synchub.exe --once"
before=$(last_log)
synchub --once 2>"$work/once.err" || { cat "$work/once.err"; fail "--once exit code $?"; }
expect_lines "monitor log of --once" "$(monitor "$before")" \
    "Conectado interno" "Conectado externo" "ENVIANDO TABELA ct_receber" "ENVIANDO TABELA usuario" \
    "pedido RECEBIDO COM SUCESSO."
grep -q "^Cycle ended after " "$work/once.err" || fail "--once printed no cycle summary"
code=0
synchub >/dev/null 2>&1 || code=$?
[ "$code" = 1 ] || fail "started without the service control manager: exit code $code, not 1"

step "--check from a console; TLS through SChannel"
chmod 644 "$unix_dir/MONITOR.INI"
synchub --check >"$work/check.out" 2>&1 || { cat "$work/check.out"; fail "--check failed"; }
tr -d '\r' <"$work/check.out" >"$work/check.txt"
cat "$work/check.txt"
grep -q '^OK   connection ERP: ' "$work/check.txt" && grep -q '^OK   connection app: ' "$work/check.txt" ||
    fail "--check did not reach both databases"
# Wine gives a file the access list its Unix mode implies: readable by all, then by its owner only.
grep -q "holds passwords and every user of this machine can read it; .*icacls" "$work/check.txt" ||
    fail "--check did not see that every user can read MONITOR.INI"
chmod 600 "$unix_dir/MONITOR.INI"
synchub --check 2>&1 | grep -q "every user of this machine can read it" &&
    fail "--check still warns about a file only its owner reads"
if [ "$(sql -N -e "select @@have_ssl = 'YES' and exists (select 1 from mysql.user where user = 'synchub_tls')")" = 1 ]; then
    # A user the server admits over TLS only; the app side demands TLS, the ERP side prefers it.
    ini_set USUARIO synchub_tls
    ini_set SSL_MODE REQUIRED
    synchub --check >"$work/check-tls.out" 2>&1 || { cat "$work/check-tls.out"; fail "--check over TLS failed"; }
    grep -q '^OK   connection app: .*, TLS TLSv1\.[23]' <(tr -d '\r' <"$work/check-tls.out") ||
        { cat "$work/check-tls.out"; fail "no TLS session to the app database"; }
    before=$(last_log)
    synchub --once 2>/dev/null || fail "--once over TLS failed"
    expect_lines "monitor log over TLS" "$(monitor "$before")" "Conectado interno" "Conectado externo"
    echo "TLS through SChannel: ok"
else
    echo "the server offers no TLS (or has no user synchub_tls): TLS not tested"
fi

echo
echo "Windows build and Wine test passed in $((SECONDS - started)) s: dist/$name.zip"
