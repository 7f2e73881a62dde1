#!/usr/bin/env bash
# Builds from scratch and runs every test suite against a throwaway MariaDB server on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/test-server.sh start
eval "$(bash scripts/test-server.sh env)"
rm -rf build-test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-test -j"$(nproc)"
(cd build-test && ctest --output-on-failure -j2 --timeout 600)

# The GoogleTest suites again row by row (LOTE 1) and in chunks of two rows, so that both paths of
# every step, and chunk boundaries, meet every case. The pytest suites do not read the chunk size.
for lote in 1 2; do
    echo "== The suites again with LOTE=$lote"
    (cd build-test && SYNCHUB_TEST_LOTE=$lote ctest --output-on-failure -j2 --timeout 600 -E '^(fault|ops|live)\.')
done

# Once more against a server with MySQL 8's default sql_mode, which many ERP servers keep.
echo "== The suite again, on a server with MySQL 8's default sql_mode"
export SYNCHUB_TEST_PORT=33307 SYNCHUB_TEST_DIR=/tmp/synchub-mariadb-mysqlmode
export SYNCHUB_TEST_SQL_MODE=ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION
bash scripts/test-server.sh start
eval "$(bash scripts/test-server.sh env)"
# This pass's live-use test has an order lane of 500 ms beside the cycles.
(cd build-test && SYNCHUB_LIVE_LANE_MS=500 ctest --output-on-failure -j2 --timeout 600)
