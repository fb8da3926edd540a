#!/usr/bin/env bash
# Starts or stops a private PostgreSQL server for the tests: data, log and Unix socket in FOLDER,
# no TCP listener, trust for the local superuser "kivtest". As root (CI) the server runs as the
# unprivileged user nobody, since PostgreSQL refuses to run as root.
#   pg_server.sh start FOLDER   (a server already running there is stopped first; FOLDER's parent must
#                               be open to nobody, as /tmp is)
#   pg_server.sh stop FOLDER
#   pg_server.sh restart FOLDER   (a fast restart, as a site's administrator makes one: sessions end)
#   pg_server.sh halt FOLDER      (stops at once, as a crash would; the data stay)
#   pg_server.sh resume FOLDER    (starts a halted server again)
#   pg_server.sh tls FOLDER       (a running server also listens on 127.0.0.1:5499, TLS only, with a
#                                 certificate for the name kivpg.test from a test CA: FOLDER/tls/ca.crt)
set -euo pipefail
command=${1:?start or stop} folder=${2:?folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "PostgreSQL server binaries not found (scripts/deps.sh installs postgresql)" >&2; exit 1; }
as_owner() { if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }
stop() {
  if [ -f "$folder/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$folder"
}
server_start() {  # [TCP address to listen on]
  # fsync off: the tests' data need not survive a power loss, and the machine is shared.
  as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
    -o "-k $folder -c listen_addresses=${1:-} -p 5499 -c fsync=off -c max_connections=200" start >/dev/null ||
    { cat "$folder/server.log" >&2; exit 1; }
}
case $command in
start)
  stop
  mkdir -p "$folder"
  [ "$(id -u)" = 0 ] && chown nobody "$folder"
  as_owner "$bin/initdb" -D "$folder/data" -U kivtest -A trust -E UTF8 --locale=C >"$folder/initdb.log" 2>&1 ||
    { cat "$folder/initdb.log" >&2; exit 1; }
  server_start
  ;;
stop) stop ;;
restart) as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -m fast -w -t 60 restart >/dev/null ;;
halt) as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null ;;
resume) server_start ;;
tls)
  tls="$folder/tls"
  as_owner mkdir -p "$tls"
  as_owner openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -keyout "$tls/ca.key" -out "$tls/ca.crt" -subj "/CN=kiv test CA" 2>/dev/null
  as_owner openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=kivpg.test" 2>/dev/null
  echo "subjectAltName=DNS:kivpg.test" | as_owner tee "$tls/ext" >/dev/null
  as_owner openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
    -days 2 -extfile "$tls/ext" -out "$tls/server.crt" 2>/dev/null
  as_owner chmod 600 "$tls/server.key"
  as_owner tee -a "$folder/data/postgresql.conf" >/dev/null <<CONF
ssl = on
ssl_cert_file = '$tls/server.crt'
ssl_key_file = '$tls/server.key'
CONF
  # TLS only over TCP: a plain connection is refused.
  as_owner tee -a "$folder/data/pg_hba.conf" >/dev/null <<HBA
hostnossl all all 0.0.0.0/0 reject
HBA
  as_owner sed -i '/^hostnossl/!s/^host /hostssl /' "$folder/data/pg_hba.conf"
  as_owner "$bin/pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null
  server_start 127.0.0.1
  ;;
*) echo "usage: $0 start|stop|restart|halt|resume|tls FOLDER" >&2; exit 2 ;;
esac
