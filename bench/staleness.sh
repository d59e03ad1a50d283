#!/usr/bin/env bash
# How long an outdated page is still served after a write, and how long readers wait for the
# fresh one, in the process that made the write and in another, under load.
#
#   bench/staleness.sh DATABASE [ROUNDS] [CONNECTIONS]
#
# Serves DATABASE (filled by bench/seed_catalogue.py) with two server processes, a and b, on the
# same database. Against each, wrk (2 threads, CONNECTIONS each, default 32) loads `/source` as a
# visitor and, beside it, `/user/items` signed in as the seeded member (a page that reads the
# database on every request), for the whole run. Meanwhile ROUNDS (default 40) approvals go
# through a, one at a time; after each, 4 readers per process read `/source` every 10 ms for 2 s
# (bench/site_writes.py staleness). Printed per process: the latest reply after the approval's
# answer that still lacked the approved item, each round, their maximum, the rounds past 0.5 s and
# 1 s and those in which the old page answered a request sent after the new one had been shown; the
# first reply that showed it, each round, its p50, p99 and maximum; then the pages'
# rates over the run, each server's RSS, the load average at the end, and the change feed's lag
# as each server logged it once a minute (from a commit in the other process to this one
# recording it).
set -euo pipefail

database="${1:?usage: $0 DATABASE [ROUNDS] [CONNECTIONS]}"
rounds="${2:-40}"
connections="${3:-32}"
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"
# Two loads of CONNECTIONS each against one server come from wrk's one address.
((2 * connections <= connection_cap)) || { echo "at most $((connection_cap / 2)) connections a load" >&2; exit 1; }

reset_trickle_writes
admin_cookie="$(sign_in bench_admin)"
member_cookie="$(sign_in bench_user_1)"
start_site a
pid_a="$site_pid" base_a="$site_base"
start_site b
pid_b="$site_pid" base_b="$site_base"
settle
echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# database $database: $(db_sql "$database" -e 'SELECT COUNT(*), SUM(status = 2) FROM vt_items' | awk '{print $1 " items, " $2 " published"}')"

write_item_lists
load_seconds=$((rounds * 3 + 30))
wrk_pids=()
for base in "$base_a" "$base_b"; do
  for who in anon member; do
    header=()
    page=/source
    if [[ "$who" == member ]]; then
      header=(-H "Cookie: $member_cookie")
      page=/user/items
    fi
    out="$root/wrk-$who-${base##*:}.out"
    wrk -t2 -c"$connections" -d"${load_seconds}s" --timeout 10s "${header[@]}" "$base$page" >"$out" 2>&1 &
    wrk_pids+=($!)
    started_pids+=($!)
  done
done
sleep 3  # the loads are running

python3 "$src/bench/site_writes.py" staleness "$base_a" --read "$base_a" --read "$base_b" --from "$probe_from" \
  --admin-cookie "$admin_cookie" --pending "$root/pending.ids" --titles "$root/pending.titles" --rounds "$rounds" |
  sed "s#^$base_a#a (the writer)#; s#^$base_b#b (another process)#"

# Interrupted, wrk still prints what it measured.
for pid in "${wrk_pids[@]}"; do
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_one "$pid"
done
for out in "$root"/wrk-*.out; do
  name="$(basename "$out" .out)"
  echo "# $name: $(awk '/Requests\/sec/ {rps = $2} /Non-2xx/ {bad = $NF} END {printf "%s req/s, %d non-2xx", rps, bad}' "$out")"
done
echo "# RSS: a $(rss_mib "$pid_a") MiB, b $(rss_mib "$pid_b") MiB"
echo "# load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

# Stopped, each server logs the lag of what its feed read since its last minute's line.
stop_one "$pid_a"
stop_one "$pid_b"
for name in a b; do
  grep -h -o '\[change feed\] [0-9]* changes of other processes.*' "$root/$name/server.log" |
    sed "s/^\[change feed\] /# feed lag, $name: /" || echo "# feed lag, $name: nothing read from the other process"
done
