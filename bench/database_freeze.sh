#!/usr/bin/env bash
# What the site answers while its database stops answering, and how soon it serves again after:
#
#   bench/database_freeze.sh [FREEZE_SECONDS] [ROUNDS]
#
# Starts a MariaDB of its own on a free loopback port (scripts/services/mariadb.sh, under a
# temporary directory), fills it with a small catalogue (bench/seed_catalogue.py --items 2000) and
# serves it with two server processes. Each round (ROUNDS, default 1) loads both processes for a
# few seconds, then stops the database server with SIGSTOP for FREEZE_SECONDS (default 20; a hung
# server, or a path that drops packets, looks so to the site), sends SIGCONT and loads on for 10 s.
# The load (bench/database_freeze.py): per process 16 clients one request after another, each a
# mix of anonymous pages (`/`, `/source`, a keyword read nowhere yet, a tag hub, an item page), a
# signed-in `/user/items` and a guest like (each like a guest of its own behind the trusted proxy
# address 127.0.0.2). It prints, for the requests sent while the database was stopped and for
# those sent after, per status the count, the Retry-After values and the longest wait; the
# requests closed without a reply or not answered in 120 s; the recovery (the last request sent
# after SIGCONT that was not answered 200, counted from SIGCONT); and the likes answered 200 that
# the database does not hold after the run (an acknowledged write lost), beside the likes answered
# 503 that it holds (a write whose outcome the site could not know).
#
# Any binary can be measured (VANTREL_BINARY, default build/vantrel), so that a build before a
# change gives the figures to compare with. Everything started here (the database server, the two
# processes) is stopped, and its directory removed, however the script ends; a stopped database
# server is sent SIGCONT first.
set -euo pipefail
freeze="${1:-20}"
rounds="${2:-1}"
if ! [[ "$freeze" =~ ^[0-9]+$ && "$rounds" =~ ^[0-9]+$ ]] || ((freeze < 1 || freeze > 600 || rounds < 1 || rounds > 10)); then
  echo "usage: $0 [FREEZE_SECONDS: 1 to 600] [ROUNDS: 1 to 10]" >&2
  exit 2
fi
# shellcheck source=serve_lib.sh
source "$(dirname "$0")/serve_lib.sh"
src="$(cd "$(dirname "$0")/.." && pwd)"
binary="${VANTREL_BINARY:-$src/build/vantrel}"
[[ -x "$binary" ]] || { echo "no server binary at $binary (set VANTREL_BINARY)" >&2; exit 1; }
database=appdb_test_freeze

root="$(mktemp -d /tmp/vt-freeze-XXXXXX)"
mysql_pid=""
server_pids=()
finish() {
  local pid
  [[ -z "$mysql_pid" ]] || kill -CONT "$mysql_pid" 2>/dev/null || true
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [[ -z "$mysql_pid" ]] || "$src/scripts/services/mariadb.sh" stop "$root/mysql" >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap finish EXIT
trap 'exit 130' INT TERM

mkdir -p "$root/mysql"
# shellcheck disable=SC1090  # the environment the service prints
source <("$src/scripts/services/mariadb.sh" start "$root/mysql" "$(bench_free_port)")
mysql_pid="$("$src/scripts/services/mariadb.sh" pid "$root/mysql")"
export MYSQL_PWD="$VANTREL_DB_PASSWORD"
db_sql() {
  mariadb --no-defaults --protocol=TCP -h"$VANTREL_DB_HOST" -P"$VANTREL_DB_PORT" -u"$VANTREL_DB_USER" \
    --batch --skip-column-names "$@"
}
python3 "$src/bench/seed_catalogue.py" --database "$database" --items 2000 --users 100 --fresh >/dev/null
item="$(db_sql "$database" -e 'SELECT id FROM vt_items WHERE status = 2 ORDER BY id LIMIT 1')"
token="$(python3 -c 'import secrets; print(secrets.token_urlsafe(32))')"
db_sql "$database" -e "UPDATE vt_users SET login_token = SHA2('$token', 256), token_expire_at = UNIX_TIMESTAMP() + 86400
  WHERE username = 'bench_user_1'"
member_id="$(db_sql "$database" -e "SELECT id FROM vt_users WHERE username = 'bench_user_1'")"

secret="$(python3 -c 'import secrets; print("vantrel_" + secrets.token_urlsafe(36)[:48])')"
bases=()
for name in one two; do
  mkdir -p "$root/$name"
  bench_project_root "$root/$name" "$src"
  port="$(bench_free_port)"
  bench_config "$root/$name" "$port" "$database" "{\"name\": \"Freeze\", \"item_url_secret\": \"$secret\",
    \"trust_forwarded_host\": true, \"trusted_proxies\": [\"127.0.0.2\"]}"
  bench_start_server "$root/$name" "$binary" "$port"
  server_pids+=("$server_pid")
  bases+=("$base")
done

echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# $binary; MariaDB stopped $freeze s per round, two processes"
for round in $(seq 1 "$rounds"); do
  echo "## round $round"
  python3 "$src/bench/database_freeze.py" --freeze "$freeze" --mysql-pid "$mysql_pid" --item "$item" \
    --round "$round" --member-cookie "vt_token=$token; vt_uid=$member_id; vt_uname=bench_user_1; vt_locale=en" \
    --likes-out "$root/likes-$round.txt" "${bases[@]}"
  # Every like answered 200 must be in the database; a like answered otherwise may or may not be.
  db_sql "$database" -e "SELECT ip FROM vt_item_like_guests WHERE item_id = $item" >"$root/held-$round.txt"
  python3 - "$root/likes-$round.txt" "$root/held-$round.txt" <<'PY'
import sys
likes = [line.split() for line in open(sys.argv[1]) if line.strip()]
held = {line.strip() for line in open(sys.argv[2]) if line.strip()}
acknowledged = [guest for guest, status in likes if status == "200"]
missing = [guest for guest in acknowledged if guest not in held]
unknown = [guest for guest, status in likes if status != "200"]
print(f"likes answered 200: {len(acknowledged)}, missing from the database: {len(missing)}"
      + (f" ({', '.join(missing[:5])})" if missing else ""))
print(f"likes answered otherwise: {len(unknown)}, held by the database all the same: "
      f"{sum(1 for guest in unknown if guest in held)}")
PY
done
