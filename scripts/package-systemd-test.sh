#!/usr/bin/env bash
# Runs the package under a real systemd: boots a minimal Debian 12 with systemd-nspawn, installs
# dist/synchub_<version>_amd64.deb in it and checks that the hardened unit runs the service (ready,
# a cycle, the receivables export, TLS when the test server offers it, failures alone at the journal's
# error priority, pause, stop), that -INSTALL's unit runs a program installed by hand under /root, and
# that a purge stops the running service and removes its user.
# As root, after scripts/package.sh. The container shares this machine's network and reaches the test
# server named by SYNCHUB_TEST_HOST, _PORT, _USER and _PASSWORD (scripts/test-server.sh's by default).
# The Debian system is made once (debootstrap) in ${SYNCHUB_NSPAWN_DIR:-/var/tmp/synchub-nspawn}/base
# and copied for each run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh systemd-container debootstrap

version=$(sed -n 's/^project(synchub VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=dist/synchub_${version}_amd64.deb
[ -f "$deb" ] || { echo "no $deb: run scripts/package.sh first" >&2; exit 1; }
if [ -z "${SYNCHUB_TEST_HOST:-}" ]; then
    bash scripts/test-server.sh start >/dev/null
    eval "$(bash scripts/test-server.sh env)"
fi
sql() { mariadb --no-defaults -h"$SYNCHUB_TEST_HOST" -P"$SYNCHUB_TEST_PORT" -u"$SYNCHUB_TEST_USER" \
        -p"$SYNCHUB_TEST_PASSWORD" "$@"; }
fail() { echo "systemd test failed: $*" >&2; exit 1; }

dir=${SYNCHUB_NSPAWN_DIR:-/var/tmp/synchub-nspawn}
if [ ! -x "$dir/base/lib/systemd/systemd" ]; then
    echo "== Making a minimal Debian 12 in $dir/base"
    rm -rf "$dir/base"
    mkdir -p "$dir"
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,libmariadb3,libcpp-httplib0.11 bookworm \
        "$dir/base" http://deb.debian.org/debian >"$dir/debootstrap.log" 2>&1 || { tail "$dir/debootstrap.log" >&2; exit 1; }
fi
# A base made before the package needed cpp-httplib gets it now.
if [ ! -e "$dir/base/usr/lib/x86_64-linux-gnu/libcpp-httplib.so.0.11" ]; then
    systemd-nspawn --register=no --keep-unit --quiet -D "$dir/base" \
        sh -c 'apt-get update -qq && apt-get install -y -qq libcpp-httplib0.11 >/dev/null' ||
        { echo "cannot install libcpp-httplib0.11 in $dir/base" >&2; exit 1; }
fi
root=$dir/run
rm -rf "$root"
cp -a "$dir/base" "$root"
cp "$deb" "$root/var/tmp/"

echo "== Booting it"
# No machine registration and no scope of its own: this machine need not run systemd.
systemd-nspawn --register=no --keep-unit --quiet -D "$root" -b >"$dir/boot.log" 2>&1 </dev/null &
nspawn=$!
cleanup() {
    kill -TERM "$nspawn" 2>/dev/null && wait "$nspawn" 2>/dev/null || true
    rm -rf "$root"
    sql -e "drop database if exists synchub_ns_erp; drop database if exists synchub_ns_app" 2>/dev/null || true
}
trap cleanup EXIT
init=
for _ in $(seq 1 100); do
    init=$(pgrep -P "$nspawn" -x systemd || true)
    [ -n "$init" ] && break
    sleep 0.2
done
[ -n "$init" ] || fail "the container did not boot: $(cat "$dir/boot.log")"
inside() { nsenter -t "$init" -a -- "$@"; }
# Its bus appears a moment after its systemd does.
state=
for _ in $(seq 1 120); do
    state=$(inside systemctl is-system-running 2>/dev/null || true)
    case "$state" in running | degraded) break ;; esac
    sleep 0.5
done
case "$state" in running | degraded) ;; *) fail "systemd in the container is not up: '$state'" ;; esac

# Waits up to $1 seconds for the monitor log to hold the line $2.
wait_log() {
    for _ in $(seq 1 $(($1 * 2))); do
        [ "$(sql -N synchub_ns_erp -e "select count(*) from log_monitor where descricao = '$2'")" -gt 0 ] && return 0
        sleep 0.5
    done
    fail "no '$2' in the monitor log after $1 s"
}
# The service's main process must run as $1 with no capability, no way to gain one and a system call filter.
check_process() {
    local pid status
    pid=$(inside systemctl show -p MainPID --value cadQuarvex)
    [ "$pid" != 0 ] || fail "cadQuarvex has no main process"
    status=$(inside cat "/proc/$pid/status")
    grep -Eq "^Uid:\s+$1\s" <<<"$status" || fail "the service does not run as uid $1"
    grep -Eq '^CapEff:\s+0+$' <<<"$status" || fail "the service has capabilities"
    grep -Eq '^NoNewPrivs:\s+1$' <<<"$status" || fail "the service may gain privileges"
    grep -Eq '^Seccomp:\s+2$' <<<"$status" || fail "the service has no system call filter"
}

echo "== dpkg -i with systemd running: the service stays off until enabled"
inside dpkg -i "/var/tmp/${deb#dist/}" >/dev/null
[ "$(inside systemctl is-enabled cadQuarvex || true)" = disabled ] || fail "the install enabled the service"
[ "$(inside systemctl is-active cadQuarvex || true)" = inactive ] || fail "the install started the service"

echo "== systemctl enable --now cadQuarvex"
bash scripts/sample-databases.sh synchub_ns_erp synchub_ns_app "$root/etc/synchub/MONITOR.INI"
sed -i 's/^TEMPOQUARVEX=.*/TEMPOQUARVEX=2000/' "$root/etc/synchub/MONITOR.INI"
# Over TLS, checking the server's certificate, when the test server offers it: the sandbox must let
# the service read its CA file and complete the handshake.
if [ -f "${SYNCHUB_TEST_TLS_DIR:-}/ca.pem" ]; then
    inside install -m 640 -g synchub /dev/null /etc/synchub/test-ca.pem
    cat "$SYNCHUB_TEST_TLS_DIR/ca.pem" >"$root/etc/synchub/test-ca.pem"
    printf '%s\n' SSL_MODE=VERIFY_IDENTITY SSL_CA=/etc/synchub/test-ca.pem \
        SSL_MODE_I=VERIFY_IDENTITY SSL_CA_I=/etc/synchub/test-ca.pem >>"$root/etc/synchub/MONITOR.INI"
fi
inside systemctl enable --now cadQuarvex >/dev/null 2>&1 ||
    fail "the service did not start: $(inside journalctl -u cadQuarvex --no-pager -n 5)"
[ "$(inside systemctl show -p StatusText --value cadQuarvex)" = Running ] || fail "the service did not report Running"
check_process "$(inside id -u synchub)"
wait_log 30 'pedido RECEBIDO COM SUCESSO.'
wait_log 30 'ct_receberENVIADO COM SUCESSO'
inside journalctl -u cadQuarvex --no-pager | grep -q 'Cycle ended after' || fail "no cycle in the journal"
# The settings' folder is read-only to the service: its state goes to its StateDirectory.
status=$(inside synchub --status --config /etc/synchub/MONITOR.INI) || fail "synchub --status failed: $status"
grep -q '^synchub .*: state /var/lib/synchub/etc-synchub-MONITOR.state, written ' <<<"$status" ||
    fail "synchub --status did not read the state from /var/lib/synchub: $status"

echo "== Failures at the journal's error priority, the rest as notices"
# Without its monitor log every cycle fails; the failure escapes the cycle into the journal.
sql synchub_ns_erp -e "rename table log_monitor to log_monitor_away"
errors=
for _ in $(seq 1 60); do
    errors=$(inside journalctl -u cadQuarvex -t synchub -p err -o cat --no-pager)
    [ -n "$errors" ] && break
    sleep 0.5
done
sql synchub_ns_erp -e "rename table log_monitor_away to log_monitor"
[ -n "$errors" ] || fail "no failure at error priority in the journal"
echo "at error priority: $(head -n 1 <<<"$errors")"
! grep -v "log_monitor' doesn't exist" <<<"$errors" || fail "lines other than failures at error priority"
notices=$(inside journalctl -u cadQuarvex -t synchub -p notice..notice -o cat --no-pager)
grep -q '^Service started$' <<<"$notices" && grep -q '^Cycle ended after' <<<"$notices" ||
    fail "the service's other lines are not notices: $notices"
! inside journalctl -u cadQuarvex -t synchub -o cat --no-pager | grep '^<' || fail "a priority prefix reached the text"
exposure=$(inside systemd-analyze security --no-pager cadQuarvex |
    sed -n 's/.*Overall exposure level for cadQuarvex\.service: \([0-9.]*\).*/\1/p')
echo "exposure level $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the unit's exposure rose to $exposure"

echo "== Pause and stop"
inside systemctl kill -s SIGUSR1 cadQuarvex
sleep 1
[ "$(inside systemctl show -p StatusText --value cadQuarvex)" = "Paused (cycles go on)" ] || fail "no pause"
inside systemctl stop cadQuarvex
[ "$(inside systemctl show -p Result --value cadQuarvex)" = success ] || fail "the stop did not succeed"
inside journalctl -u cadQuarvex --no-pager | grep -q 'Service stopped' || fail "no 'Service stopped' in the journal"

echo "== -INSTALL: a program installed by hand in root's home, MONITOR.INI beside it"
inside sh -c 'install -D /usr/bin/synchub /root/synchub/synchub &&
          install -m 600 /etc/synchub/MONITOR.INI /root/synchub/MONITOR.INI &&
          /root/synchub/synchub -INSTALL -SILENT && systemctl start cadQuarvex'
sql synchub_ns_erp -e "delete from log_monitor"
wait_log 30 'pedido RECEBIDO COM SUCESSO.'
check_process 0
inside sh -c 'systemctl stop cadQuarvex && /root/synchub/synchub -UNINSTALL -SILENT'

echo "== dpkg --purge while the service runs"
inside systemctl enable --now cadQuarvex >/dev/null 2>&1
# The CA file is the operator's, not the package's: dpkg would leave it, and /etc/synchub with it.
inside rm -f /etc/synchub/test-ca.pem
inside dpkg --purge synchub >/dev/null
[ "$(inside systemctl is-active cadQuarvex || true)" = inactive ] || fail "the purge left the service running"
inside test ! -e /etc/synchub || fail "the purge left /etc/synchub"
! inside getent passwd synchub >/dev/null || fail "the purge left the user synchub"
inside sh -c '! ls /etc/systemd/system/*.wants/cadQuarvex.service' >/dev/null 2>&1 || fail "the purge left the unit enabled"
echo "systemd test passed"
