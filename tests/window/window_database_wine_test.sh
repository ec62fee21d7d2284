#!/usr/bin/env bash
# window_database_test's PostgreSQL rows in the Windows build under Wine: the window
# forwarding to a server on 127.0.0.1 over TLS with sslmode=verify-full
# (tests/program/pg_tls_server.sh), which this script stops and starts when the test
# asks (a file "stop" or "start" in a folder of the two's, answered by "stopped" or
# "started").
#
# Usage: window_database_wine_test.sh TEST_EXE PG_BINDIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 TEST_EXE PG_BINDIR" >&2; exit 2; }
test_exe=$1
pg_bindir=$2
wine=${FIFO_WINE:-wine}

# shellcheck source=../program/pg_tls_server.sh
source "$(dirname "$0")/../program/pg_tls_server.sh"
work=$(mktemp -d /tmp/fifo-window-db-wine-XXXXXX)
test_pid=""
cleanup() {
    [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null || true
    pg_tls_stop
    rm -rf "$work"
}
trap cleanup EXIT

pg_tls_start "$work" "$pg_bindir"
mkdir -p "$work/control"
export PGPASSFILE="Z:$pg_passfile"
export FIFO_TEST_PG_URL="postgresql://fifo@127.0.0.1:$pg_port/postgres?sslmode=verify-full&sslrootcert=Z:$pg_ca&connect_timeout=5"
export FIFO_TEST_PG_CONTROL="Z:$work/control"
export FIFO_TEST_PG_PASSWORD=$pg_password

"$wine" "$test_exe" runReachesTheDatabaseAtStop:postgresql-tls \
    runsWaitForTheServerAndArriveOnce:postgresql-tls &
test_pid=$!
while kill -0 "$test_pid" 2>/dev/null; do
    if [ -f "$work/control/stop" ]; then
        rm -f "$work/control/stop"
        pg_tls_stop
        touch "$work/control/stopped"
    elif [ -f "$work/control/start" ]; then
        rm -f "$work/control/start"
        pg_tls_restart
        touch "$work/control/started"
    fi
    sleep 0.1
done
set +e
wait "$test_pid"
status=$?
set -e
test_pid=""
exit $status
