# A PostgreSQL server of a test's own on 127.0.0.1 over TLS, for the Windows programs
# under Wine (sourced by db_windows_test.sh and window_database_wine_test.sh). A
# certificate authority and a server certificate for the IP 127.0.0.1 (openssl), only
# hostssl logins with a password (scram-sha-256), which clients read from a password
# file; the server as `nobody` when the test runs as root.
#
# pg_tls_start WORK PG_BINDIR sets pg_port, pg_password, pg_ca (the CA file) and
# pg_passfile (the password file) and starts the server with its data under WORK/pg;
# pg_tls_stop and pg_tls_restart stop it (fast) and start it again on the same port.

pg_as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        /usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
    else
        "$@"
    fi
}

pg_tls_start() {
    pg_work=$1
    pg_bindir=$2
    mkdir -p "$pg_work/pg" "$pg_work/tls"
    pg_password='Tls-pw-4Hq!z'
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=fifo test CA" \
        -keyout "$pg_work/tls/ca.key" -out "$pg_work/tls/ca.crt" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$pg_work/pg/server.key" -out "$pg_work/tls/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' >"$pg_work/tls/san"
    openssl x509 -req -in "$pg_work/tls/server.csr" -CA "$pg_work/tls/ca.crt" \
        -CAkey "$pg_work/tls/ca.key" -CAcreateserial -days 2 -extfile "$pg_work/tls/san" \
        -out "$pg_work/pg/server.crt" 2>/dev/null
    pg_ca=$pg_work/tls/ca.crt
    printf '%s\n' "$pg_password" >"$pg_work/pg/pw"
    chmod 600 "$pg_work/pg/server.key"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R nobody:nogroup "$pg_work/pg"
        chmod 755 "$pg_work"
    fi
    pg_as_server "$pg_bindir/initdb" -D "$pg_work/pg/data" -U fifo --pwfile="$pg_work/pg/pw" \
        --auth=scram-sha-256 -E UTF8 --no-locale --no-sync >"$pg_work/initdb.log" 2>&1 ||
        { cat "$pg_work/initdb.log"; return 1; }
    # Over TCP only with TLS.
    printf 'local all all scram-sha-256\nhostssl all all 127.0.0.1/32 scram-sha-256\n' |
        pg_as_server tee "$pg_work/pg/data/pg_hba.conf" >/dev/null
    pg_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    pg_tls_restart || return 1
    pg_passfile=$pg_work/pgpass
    printf '*:*:*:fifo:%s\n' "$pg_password" >"$pg_passfile"
    chmod 600 "$pg_passfile"
}

pg_tls_restart() {
    pg_as_server "$pg_bindir/pg_ctl" -D "$pg_work/pg/data" -l "$pg_work/pg/server.log" -w -t 60 -o \
        "-c listen_addresses=127.0.0.1 -p $pg_port -k $pg_work/pg -c ssl=on -c ssl_cert_file=$pg_work/pg/server.crt -c ssl_key_file=$pg_work/pg/server.key -c fsync=off" \
        start >"$pg_work/pg_ctl.log" 2>&1 || { cat "$pg_work/pg_ctl.log" "$pg_work/pg/server.log"; return 1; }
}

pg_tls_stop() {
    if [ -n "${pg_work:-}" ] && [ -f "$pg_work/pg/data/postmaster.pid" ]; then
        pg_as_server "$pg_bindir/pg_ctl" -D "$pg_work/pg/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
}
