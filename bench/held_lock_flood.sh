#!/usr/bin/env bash
# Requests waiting for a worker while one row stays locked: a flood of guest likes on one item whose
# row another client holds locked, beside a signed-in member loading /user/items one request after
# another; then the same flood with a stop (SIGTERM) while the likes wait.
#
#   bench/held_lock_flood.sh DATABASE [LIKES] [LOCK_SECONDS] [STOP_AFTER]
#
# Serves DATABASE (filled by bench/seed_catalogue.py) with one server process. The lock: a mariadb
# client selects the item's row FOR UPDATE and holds it LOCK_SECONDS (default 60), past the
# statements' lock wait, so every like holds a worker until its wait gives up. The likes (LIKES,
# default 1,400, all sent at once, each a guest of its own behind the trusted proxy address
# 127.0.0.2) and the page are printed by bench/held_lock_flood.py: per status the count, the
# replies with `Connection: close` and with `Retry-After`, and the longest wait (status 0: closed
# without a reply). The stop phase sends SIGTERM STOP_AFTER seconds (default 3) after the last
# like was sent, and prints the same. The binary: VANTREL_BINARY or build/vantrel.
set -euo pipefail

database="${1:?usage: $0 DATABASE [LIKES] [LOCK_SECONDS] [STOP_AFTER]}"
likes="${2:-1400}"
lock_seconds="${3:-60}"
stop_after="${4:-3}"
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"

item="$(db_sql "$database" -e 'SELECT id FROM vt_items WHERE status = 2 ORDER BY id LIMIT 1')"
[[ -n "$item" ]] || { echo "no published item: seed with bench/seed_catalogue.py" >&2; exit 1; }
member_cookie="$(sign_in bench_user_1)"
echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# $binary; $likes likes on item $item, its row locked $lock_seconds s"

# hold_lock: a client of its own locks the item's row for lock_seconds; returns once the lock is
# held. release_lock ends that client's connection, which gives the lock back at once.
hold_lock() {
  rm -f "$root/lock.out"
  db_sql --unbuffered "$database" -e "SELECT CONNECTION_ID(); START TRANSACTION;
    SELECT id FROM vt_items WHERE id = $item FOR UPDATE; SELECT 'held'; SELECT SLEEP($lock_seconds); ROLLBACK" \
    >"$root/lock.out" 2>/dev/null &
  lock_pid=$!
  started_pids+=("$lock_pid")
  for _ in $(seq 1 200); do
    grep -qx held "$root/lock.out" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "the lock was not taken" >&2
  exit 1
}
release_lock() {
  db_sql -e "KILL $(head -n 1 "$root/lock.out")" >/dev/null 2>&1 || true  # ended already when the lock ran out
  stop_one "$lock_pid"
}

# The rate windows are kept in the database, across runs: an earlier run's likes would count.
db_sql "$database" -e "DELETE FROM vt_rate_windows"
start_site flood
settle
hold_lock
echo "## flood"
python3 "$src/bench/held_lock_flood.py" "$site_base" --item "$item" --likes "$likes" \
  --member-cookie "$member_cookie" --from "$proxy_from" --page-from "$probe_from"
release_lock
stop_one "$site_pid"

db_sql "$database" -e "DELETE FROM vt_rate_windows"
start_site stop
settle
hold_lock
echo "## flood, then a stop $stop_after s after the last like was sent"
python3 "$src/bench/held_lock_flood.py" "$site_base" --item "$item" --likes "$likes" \
  --member-cookie "$member_cookie" --from "$proxy_from" --page-from "$probe_from" \
  --stop-pid "$site_pid" --stop-after "$stop_after"
release_lock
