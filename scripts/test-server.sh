#!/usr/bin/env bash
# Starts (or stops) a throwaway MariaDB server on loopback for the tests and the demo.
# Usage: scripts/test-server.sh start|stop|env
# The server listens on 127.0.0.1:${SYNCHUB_TEST_PORT:-33306}, keeps its data under
# ${SYNCHUB_TEST_DIR:-/tmp/synchub-mariadb} and has a user synchub/synchub with every privilege.
# SYNCHUB_TEST_SQL_MODE, when set, is the server's global sql_mode (to test against MySQL's defaults).
# The server offers TLS with a certificate for 127.0.0.1 from a CA made at start ($dir/tls), and
# listens on ::1 as well (an address its certificate does not name); SYNCHUB_TEST_TLS=off starts it
# without TLS. Users: synchub_tls (REQUIRE SSL) and synchub_x509 (REQUIRE X509, a client certificate).
# The folder is only ever emptied when this script made it (it leaves a mark there).
set -euo pipefail
port=${SYNCHUB_TEST_PORT:-33306}
dir=${SYNCHUB_TEST_DIR:-/tmp/synchub-mariadb}
sock="$dir/mysqld.sock"
mark="$dir/.synchub-test-server"

client() { mariadb --no-defaults -uroot --socket="$sock" "$@"; }

# A CA, a server certificate for 127.0.0.1 and localhost, a client certificate, and a second CA that
# signed none of them.
make_certificates() {
    local out=$1
    mkdir -p "$out"
    (
        cd "$out"
        ossl() { openssl "$@" >/dev/null 2>&1; }
        ossl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=synchub test CA" \
            -keyout ca-key.pem -out ca.pem
        ossl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=synchub other CA" \
            -keyout other-ca-key.pem -out other-ca.pem
        for who in server client; do
            ossl req -newkey rsa:2048 -nodes -subj "/CN=synchub test $who" -keyout "$who-key.pem" -out "$who.csr"
        done
        printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >server.ext
        ossl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 3650 \
            -extfile server.ext -out server-cert.pem
        ossl x509 -req -in client.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 3650 \
            -out client-cert.pem
        chmod 644 ./*.pem
    )
}

case "${1:-start}" in
start)
    if [ -S "$sock" ] && client -e 'select 1' >/dev/null 2>&1; then
        echo "MariaDB already running on 127.0.0.1:$port"
        exit 0
    fi
    if [ -e "$dir" ] && [ ! -e "$mark" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
        echo "$dir exists and was not made by $0: choose another SYNCHUB_TEST_DIR" >&2
        exit 1
    fi
    if [ -e "$mark" ]; then
        rm -rf "${dir:?}/data" "${dir:?}/tls"
    fi
    mkdir -p "$dir/data"
    touch "$mark"
    tls_options=()
    if [ "${SYNCHUB_TEST_TLS:-on}" != off ]; then
        make_certificates "$dir/tls"
        tls_options=(--ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/server-cert.pem"
                     --ssl-key="$dir/tls/server-key.pem")
    fi
    mariadb-install-db --no-defaults --user=root --datadir="$dir/data" \
        --auth-root-authentication-method=socket >"$dir/install.log" 2>&1
    mariadbd --no-defaults --user=root --datadir="$dir/data" --socket="$sock" \
        --bind-address=127.0.0.1,::1 --port="$port" "${tls_options[@]}" --pid-file="$dir/mysqld.pid" \
        --log-error="$dir/error.log" --skip-name-resolve \
        --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
        --max-connections=500 ${SYNCHUB_TEST_SQL_MODE:+--sql-mode="$SYNCHUB_TEST_SQL_MODE"} \
        >"$dir/server.out" 2>&1 &
    for _ in $(seq 1 240); do
        client -e 'select 1' >/dev/null 2>&1 && break
        sleep 0.5
    done
    if ! client -e 'select 1' >/dev/null 2>&1; then
        echo "MariaDB did not start; its log follows" >&2
        cat "$dir/error.log" "$dir/server.out" >&2 || true
        exit 1
    fi
    client -e "create user if not exists 'synchub'@'%' identified by 'synchub';
               grant all privileges on *.* to 'synchub'@'%' with grant option;
               create user if not exists 'synchub_tls'@'%' identified by 'synchub' require ssl;
               grant all privileges on *.* to 'synchub_tls'@'%';
               create user if not exists 'synchub_x509'@'%' identified by 'synchub' require x509;
               grant all privileges on *.* to 'synchub_x509'@'%';"
    echo "MariaDB running on 127.0.0.1:$port (data in $dir)"
    ;;
stop)
    if [ -f "$dir/mysqld.pid" ]; then
        kill "$(cat "$dir/mysqld.pid")" 2>/dev/null || true
        for _ in $(seq 1 60); do [ -S "$sock" ] || break; sleep 0.5; done
    fi
    ;;
env)
    echo "export SYNCHUB_TEST_HOST=127.0.0.1 SYNCHUB_TEST_PORT=$port SYNCHUB_TEST_USER=synchub SYNCHUB_TEST_PASSWORD=synchub SYNCHUB_TEST_TLS_DIR=$dir/tls"
    ;;
*)
    echo "usage: $0 start|stop|env" >&2
    exit 2
    ;;
esac
