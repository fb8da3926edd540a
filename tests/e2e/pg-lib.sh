# The end-to-end steps on a PostgreSQL server (sourced after run-lib.sh): a private server beside
# the installation, its databases, kivdb and psql on an installation's tables, and a copy of the
# tables into SQLite files, so that the checks read the same tables whichever backend held them.
#
# An installation on the server has the file DIR/servers, one line per data folder it keeps on the
# server: "qeldata CONNECTION" and "localdata CONNECTION". Without it every table is a SQLite file.

PG_SERVER_SH="$(cd "$(dirname "${BASH_SOURCE[0]}")/../engine" && pwd)/pg_server.sh"

skip_unless_pg() {
  if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 || ! command -v psql >/dev/null; then
    echo "skipped: the PostgreSQL server binaries are not installed (scripts/deps.sh installs postgresql)"
    exit $SKIPPED
  fi
}

# Starts a private server with its socket in folder $1; sets PG_DIR. As root the server runs as
# nobody, who must be able to enter the folder's parent: beside a mktemp folder, not inside it.
pg_start() {
  PG_DIR="$1"
  bash "$PG_SERVER_SH" start "$PG_DIR"
}

pg_stop() {
  [ -n "${PG_DIR:-}" ] || return 0
  bash "$PG_SERVER_SH" stop "$PG_DIR" || true
  PG_DIR=""
}

# The connection string of database $1 on the private server.
pg_connection() { echo "host=$PG_DIR port=5499 user=kivtest dbname=$1"; }

# Creates database $1 on the private server, empty or (with $2) as a copy of database $2.
pg_create_database() {
  psql -X -q -v ON_ERROR_STOP=1 "$(pg_connection postgres)" \
    -c "CREATE DATABASE \"$1\"${2:+ TEMPLATE \"$2\"}"
}

on_server() { [ -f "$1/servers" ]; }

# The connection of data folder $2 (qeldata or localdata) of installation $1.
server_of() { awk -v f="$2" '$1 == f { sub(/^[^ ]+ /, ""); print; exit }' "$1/servers"; }

# Runs kivdb of installation $1 with the arguments that follow, on the installation's server when
# it has one.
kivdb_on() {
  local inst="$1" folder conn servers=()
  shift
  if on_server "$inst"; then
    while read -r folder conn; do servers+=(--server "$inst/$folder=$conn"); done < "$inst/servers"
  fi
  "$inst/program/kivdb" "${servers[@]}" "$@"
}

# One number from SQL $4 on table file $3 of data folder $2 (qeldata or localdata) of installation
# $1: from the file, or from the installation's server (where a week folder is the schema).
count_in() {
  local inst="$1" folder="$2" file="$3" sql="$4" schema=public
  if on_server "$inst"; then
    [ "$(dirname "$file")" = . ] || schema="$(dirname "$file")"
    psql -X -q -t -A "$(server_of "$inst" "$folder")" \
      -c "SET lock_timeout = 2000; SET search_path = \"$schema\"; $sql" 2>/dev/null | tail -1
  else
    sqlite3 -batch -noheader "$inst/$folder/$file" "PRAGMA busy_timeout=2000; $sql" 2>/dev/null | tail -1
  fi
}

# Copies every table of installation $1 from its server into SQLite files under folder $2 (its
# qeldata and localdata, with the same file names), and links the expectations, so that
# check-installation.sh and compare-runs.sh read $2 as they read an installation on SQLite. The
# tables are those kivdb init makes: the catalog and the weeks around today.
copy_to_sqlite() {
  local inst="$1" copy="$2" path
  mkdir -p "$copy/qeldata" "$copy/localdata" "$copy/work"
  ln -sfn "$inst/expect" "$copy/expect"
  "$inst/program/kivdb" init "$copy/localdata" "$copy/qeldata" > "$copy/work/init.out"
  while read -r _ path; do
    kivdb_on "$inst" export "$inst/${path#"$copy/"}" > "$copy/work/table.csv"
    "$inst/program/kivdb" import "$path" "$copy/work/table.csv" > /dev/null
  done < "$copy/work/init.out"
  rm -f "$copy/work/table.csv"
}
