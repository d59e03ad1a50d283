#!/usr/bin/env bash
# A private MariaDB on loopback for the tests and for local runs.
#
#   mariadb.sh start DIR PORT [--persist]   start (initialising DIR on first use); prints the
#                                           environment to eval/source on stdout
#   mariadb.sh stop DIR                     stop the server of DIR
#   mariadb.sh status DIR                   exit 0 while the server of DIR answers
#   mariadb.sh pid DIR                      print the pid of the server of DIR while it runs
#
# The application user "vantrel" may do anything on the test schemas `appdb_test_%` and on the
# schema `vantrel` of a local run. Its password is VANTREL_DB_PASSWORD when set, otherwise a
# random one made on first start and kept (mode 0600) in DIR, so no fixed password exists.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  echo "usage: $0 start DIR PORT [--persist] | stop DIR | status DIR | pid DIR" >&2
  exit 2
}

service_args "$@"
data="$dir/data"
sock="$dir/mysqld.sock"
pidfile="$dir/mysqld.pid"
needle="--datadir=$data "
app_user="vantrel"
app_schema="vantrel"

root_sql() { mariadb --no-defaults -uroot --socket="$sock" "$@"; }
alive() { mariadb-admin --no-defaults -uroot --socket="$sock" --connect-timeout=2 ping >/dev/null 2>&1; }

start() {
  local port="$1"
  [[ "$port" =~ ^[0-9]+$ ]] || usage
  for bin in mariadbd mariadb-install-db mariadb-admin mariadb; do
    command -v "$bin" >/dev/null || PATH="$PATH:/usr/sbin"
    command -v "$bin" >/dev/null || { echo "missing $bin: install mariadb-server" >&2; exit 1; }
  done

  if [[ ! -d "$data/mysql" ]]; then
    mariadb-install-db --no-defaults --user=root --datadir="$data" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
      { cat "$dir/install.log" >&2; exit 1; }
  fi

  if ! alive; then
    # Temporary tables in a directory of the server's own: a clean-up of the shared /tmp by another
    # program on the machine once deleted one under a running test ("Error on delete of
    # '/tmp/#sql-temptable-...'").
    mkdir -p "$dir/tmp"
    # Copies of a test binary run side by side on one server, each holding a pool and its
    # concurrent requests' connections; the default 151 ran out with seven test_app copies.
    mariadbd --no-defaults --user=root --datadir="$data" --socket="$sock" --port="$port" \
      --bind-address=127.0.0.1 --pid-file="$pidfile" --skip-log-bin --tmpdir="$dir/tmp" \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci --max-connections=1000 \
      >"$dir/mysqld.log" 2>&1 </dev/null &
    # mariadbd writes the same pid there once it runs; written now, a stop in between finds it.
    echo $! >"$pidfile"
    await_ready $! "$start_bound" "$dir/mysqld.log" mariadbd alive
  fi

  local password="${VANTREL_DB_PASSWORD:-}"
  if [[ -z "$password" ]]; then
    if [[ ! -s "$dir/app_password" ]]; then
      (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$dir/app_password")
    fi
    password=$(cat "$dir/app_password")
  fi
  [[ "$password" != *"'"* && "$password" != *"\\"* ]] || { echo "password may not hold quotes or backslashes" >&2; exit 1; }

  root_sql <<SQL
CREATE USER IF NOT EXISTS '$app_user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS '$app_user'@'localhost' IDENTIFIED BY '$password';
ALTER USER '$app_user'@'127.0.0.1' IDENTIFIED BY '$password';
ALTER USER '$app_user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON \`appdb\\_test\\_%\`.* TO '$app_user'@'127.0.0.1';
GRANT ALL PRIVILEGES ON \`appdb\\_test\\_%\`.* TO '$app_user'@'localhost';
GRANT ALL PRIVILEGES ON \`$app_schema\`.* TO '$app_user'@'127.0.0.1';
GRANT ALL PRIVILEGES ON \`$app_schema\`.* TO '$app_user'@'localhost';
CREATE DATABASE IF NOT EXISTS \`$app_schema\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
FLUSH PRIVILEGES;
SQL

  cat <<ENV
export VANTREL_TEST_MYSQL_HOST=127.0.0.1
export VANTREL_TEST_MYSQL_PORT=$port
export VANTREL_TEST_MYSQL_USER=$app_user
export VANTREL_TEST_MYSQL_PASSWORD='$password'
export VANTREL_DB_HOST=127.0.0.1
export VANTREL_DB_PORT=$port
export VANTREL_DB_USER=$app_user
export VANTREL_DB_PASSWORD='$password'
export VANTREL_DB_NAME=$app_schema
ENV
}

# A clean shutdown through the socket; the server's own pid is stopped by signal when that fails
# (it may run without answering yet) and waited for either way.
stop() {
  local pid
  pid=$(pidfile_pid "$pidfile" "$needle") || pid=""
  [[ -n "$pid" ]] || alive || return 0
  if ! mariadb-admin --no-defaults -uroot --socket="$sock" --connect-timeout=2 shutdown >/dev/null 2>&1; then
    [[ -z "$pid" ]] || kill "$pid" 2>/dev/null || true
  fi
  [[ -z "$pid" ]] || await_exit "$pid" 200
}

case "$cmd" in
  start)
    start "${3:-}"
    # --persist needs nothing more: the data directory is kept by every command; the caller
    # decides whether to delete DIR.
    ;;
  stop) stop ;;
  status) alive ;;
  pid) pidfile_pid "$pidfile" "$needle" ;;
  *) usage ;;
esac
