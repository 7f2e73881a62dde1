#!/usr/bin/env bash
# Loads the sample ERP and app databases (sample/) into the test server, named ERP-DB and APP-DB,
# and writes to INI-FILE the settings that point synchub at them.
# Usage: scripts/sample-databases.sh ERP-DB APP-DB INI-FILE
# The server: SYNCHUB_TEST_HOST, _PORT, _USER and _PASSWORD (see scripts/test-server.sh env).
set -euo pipefail
cd "$(dirname "$0")/.."
erp=$1 app=$2 ini=$3
sql() { mariadb --no-defaults -h"$SYNCHUB_TEST_HOST" -P"$SYNCHUB_TEST_PORT" -u"$SYNCHUB_TEST_USER" \
        -p"$SYNCHUB_TEST_PASSWORD" "$@"; }

sql -e "drop database if exists \`$erp\`; drop database if exists \`$app\`;
        create database \`$erp\` character set utf8mb4; create database \`$app\` character set utf8mb4;"
sql "$erp" <sample/erp.sql
sql "$app" <sample/app.sql

# Written in place, so that an existing file keeps its owner and mode.
cat >"$ini" <<INI
[SYNCHUB]
; app database
HOST=$SYNCHUB_TEST_HOST
PORTA=$SYNCHUB_TEST_PORT
BANCO=$app
USUARIO=$SYNCHUB_TEST_USER
SENHA=$SYNCHUB_TEST_PASSWORD
; ERP database
HOST_I=$SYNCHUB_TEST_HOST
PORTA_I=$SYNCHUB_TEST_PORT
BANCO_I=$erp
USUARIO_I=$SYNCHUB_TEST_USER
SENHA_I=$SYNCHUB_TEST_PASSWORD
EMPRESA=1
TIPOMOVIMENTO=5
SETOR=1
HISTORICO=12
TABELACUSTO=0
TEMPOQUARVEX=600000
INI
