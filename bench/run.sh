#!/usr/bin/env bash
# The benchmark in one command: installs what is missing, starts the throwaway MariaDB server,
# builds synchub and synchub-proxy in build-bench/ and runs bench/bench.py, or with `freshness` first
# bench/freshness.py (order and status latency with synchub as a service; see docs/PERFORMANCE.md).
#   bash bench/run.sh [freshness] ...
#   bash bench/run.sh [--scale F] [--delay-ms N] [--lote N] [--mode both|delay|direct] [--tls]
#                     [--run-timeout S] [--keep] [--lookup-indexes] [--rate-kbit N] [--compress] [--erp-indexes]
# Defaults: scale 1, 15 ms each way (a 30 ms round trip) and an undelayed link, each with a full
# load and a steady cycle on fresh data, and the bulk copy over the same links.
# SYNCHUB_BENCH_JOBS sets the build's parallel jobs (default 1: the machine may be shared).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/test-server.sh start
eval "$(bash scripts/test-server.sh env)"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSYNCHUB_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"${SYNCHUB_BENCH_JOBS:-1}" --target synchub synchub_proxy
script=bench/bench.py
if [[ "${1:-}" == freshness ]]; then
    script=bench/freshness.py
    shift
    # --app-port N: the app database on a second throwaway server of its own, on that port.
    args=("$@")
    for ((i = 0; i < ${#args[@]}; i++)); do
        if [[ "${args[i]}" == --app-port ]]; then
            SYNCHUB_TEST_PORT="${args[i + 1]}" SYNCHUB_TEST_DIR="/tmp/synchub-mariadb-${args[i + 1]}" \
                bash scripts/test-server.sh start
        fi
    done
fi
exec /usr/bin/python3 "$script" --synchub build-bench/synchub \
    --proxy build-bench/bench/proxy/synchub-proxy "$@"
