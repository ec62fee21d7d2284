#!/usr/bin/env bash
# The Windows build's fifo-depth-report --db under Wine, with the DLLs it ships with
# (SQLite, libpq, OpenSSL): a record of the Windows fifo-depth-cli on the simulated
# board imported into SQLite once (a second import adds nothing), the yield read back,
# --watch on a folder (which polls on Windows) taking in a record that arrives, the
# error of a URL that is none; and a PostgreSQL server of the test's own on 127.0.0.1
# over TLS, with a certificate authority and a server certificate the test makes:
# sslmode=verify-full connects with the CA file and is refused with another CA or a
# host name that the certificate does not name. The password comes from libpq's
# password file (PGPASSFILE) and is in no output.
#
# Usage: db_windows_test.sh REPORT_EXE CLI_EXE SIM_DLL PG_BINDIR
# WINEPATH (set by ctest) names the folders of the DLLs; openssl and the PostgreSQL
# server are the build machine's (scripts/setup installs them).
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 REPORT_EXE CLI_EXE SIM_DLL PG_BINDIR" >&2; exit 2; }
report=$1
cli=$2
sim=$3
pg_bindir=$4
wine=${FIFO_WINE:-wine}

# shellcheck source=pg_tls_server.sh
source "$(dirname "$0")/pg_tls_server.sh"
work=$(mktemp -d /tmp/fifo-db-windows-XXXXXX)
cleanup() {
    pg_tls_stop
    [ -n "${watch_pid:-}" ] && kill "$watch_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check NAME ACTUAL EXPECTED
    if [ "$2" = "$3" ]; then
        echo "ok    $1"
    else
        echo "FAIL  $1:"
        echo "  got:      $2"
        echo "  expected: $3"
        failures=$((failures + 1))
    fi
}
contains() {  # contains NAME TEXT PART
    if [[ "$2" == *"$3"* ]]; then
        echo "ok    $1"
    else
        echo "FAIL  $1: no '$3' in:"
        echo "$2" | sed 's/^/  /'
        failures=$((failures + 1))
    fi
}

# A Windows path of the Unix one (Wine's drive Z: is /).
win() { echo "Z:$1"; }

# The records: a run of fifo-depth-cli.exe with the simulated BRAXEL.dll beside it.
mkdir -p "$work/cli" "$work/records/sub"
cp "$cli" "$sim" "$work/cli/"
(cd "$work/cli" && "$wine" ./"$(basename "$cli")" --passes 4 --interval 0 \
    --record "$(win "$work/records/run1.jsonl")" >/dev/null)
(cd "$work/cli" && "$wine" ./"$(basename "$cli")" --passes 2 --interval 0 \
    --record "$(win "$work/run2.jsonl")" >/dev/null)

# SQLite: the import, again, the yield.
db=$(win "$work/results.db")
out=$("$wine" "$report" --db "sqlite:$db" "$(win "$work/records/run1.jsonl")" 2>&1)
check "sqlite import" "$(echo "$out" | tr -d '\r' | tail -n 1)" \
    "sqlite:$db: added 1 run, 1 board, 4 passes, 0 failures; 1 run completed"
out=$("$wine" "$report" --db "sqlite:$db" "$(win "$work/records/run1.jsonl")" 2>&1)
check "sqlite import again" "$(echo "$out" | tr -d '\r' | tail -n 1)" \
    "sqlite:$db: added 0 runs, 0 boards, 0 passes, 0 failures"
out=$("$wine" "$report" --db "sqlite:$db" --yield --by board 2>&1 | tr -d '\r')
check "sqlite yield" "$(echo "$out" | head -n 1)" "yield by board in sqlite:$db"
contains "sqlite yield passes" "$out" " 4 "

# An error: exit status 2 and the message of the Linux build.
set +e
out=$("$wine" "$report" --db "mysql://host/db" "$(win "$work/records/run1.jsonl")" 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
set -e
check "no database URL: status" "$status" "2"
check "no database URL: message" "$out" \
    "fifo-depth-report: \"mysql:...\" is no database URL: sqlite:PATH or postgresql://... (a libpq connection URI)"

# --watch: the folder is polled; a record put in a folder of it is taken in.
watch_db=$(win "$work/watched.db")
"$wine" "$report" --db "sqlite:$watch_db" --watch "$(win "$work/records")" --poll 0.2 \
    >"$work/watch.out" 2>"$work/watch.err" &
watch_pid=$!
for _ in $(seq 150); do
    grep -q "run1.jsonl: added 1 run" "$work/watch.err" 2>/dev/null && break
    sleep 0.2
done
cp "$work/run2.jsonl" "$work/records/sub/run2.jsonl"
for _ in $(seq 150); do
    grep -q "run2.jsonl: added 1 run" "$work/watch.err" 2>/dev/null && break
    sleep 0.2
done
kill "$watch_pid" 2>/dev/null || true
wait "$watch_pid" 2>/dev/null || true
watch_pid=""
err=$(tr -d '\r' <"$work/watch.err")
contains "watch: started, polling" "$err" \
    "fifo-depth-report: watching $(win "$work/records") into sqlite:$watch_db, every 200 ms"
contains "watch: the first record" "$err" "run1.jsonl: added 1 run, 1 board, 4 passes"
contains "watch: the record that arrived" "$err" "run2.jsonl: added 1 run, 1 board, 2 passes"

# PostgreSQL over TLS on 127.0.0.1 (pg_tls_server.sh), and a CA that signed nothing here.
pg_tls_start "$work" "$pg_bindir"
mkdir -p "$work/other"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=other CA" \
    -keyout "$work/other/ca.key" -out "$work/other/ca.crt" 2>/dev/null
password=$pg_password
export PGPASSFILE
PGPASSFILE=$(win "$pg_passfile")
ca=$(win "$pg_ca")
port=$pg_port
url="postgresql://fifo@127.0.0.1:$port/postgres?sslmode=verify-full&sslrootcert=$ca&connect_timeout=10"
all=""
out=$("$wine" "$report" --db "$url" "$(win "$work/records/run1.jsonl")" 2>&1 | tr -d '\r')
all+=$out
check "postgresql verify-full import" "$(echo "$out" | tail -n 1)" \
    "$url: added 1 run, 1 board, 4 passes, 0 failures; 1 run completed"
out=$("$wine" "$report" --db "$url" --yield --by board 2>&1 | tr -d '\r')
all+=$out
contains "postgresql yield passes" "$out" " 4 "

refused() {  # refused NAME URL PART: exit status 2, and PART in the message
    set +e
    local text
    text=$("$wine" "$report" --db "$2" "$(win "$work/records/run1.jsonl")" 2>&1 | tr -d '\r')
    local code=${PIPESTATUS[0]}
    set -e
    all+=$text
    check "$1: status" "$code" "2"
    contains "$1: message" "$text" "$3"
}
refused "verify-full with another CA" \
    "postgresql://fifo@127.0.0.1:$port/postgres?sslmode=verify-full&sslrootcert=$(win "$work/other/ca.crt")&connect_timeout=10" \
    "certificate verify failed"
refused "verify-full on a name the certificate does not give" \
    "postgresql://fifo@localhost:$port/postgres?sslmode=verify-full&sslrootcert=$ca&connect_timeout=10" \
    "does not match host name"
refused "no TLS" \
    "postgresql://fifo@127.0.0.1:$port/postgres?sslmode=disable&connect_timeout=10" \
    "no encryption"

if [[ "$all$err" == *"$password"* ]]; then
    echo "FAIL  the password is in an output"
    failures=$((failures + 1))
else
    echo "ok    the password in no output"
fi

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
