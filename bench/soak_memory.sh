#!/usr/bin/env bash
# Memory of one server under reads and a write trickle, over time.
#
#   bench/soak_memory.sh DATABASE [SECONDS] [CONNECTIONS]
#
# Serves DATABASE (filled by bench/seed_catalogue.py) and, for SECONDS (default 600), loads the
# anonymous pages in turn with wrk (CONNECTIONS, default 8, one thread) while the trickle of
# bench/site_writes.py writes through the site: 2 approvals, 5 likes and 2 recommendation
# toggles a second (SOAK_TRICKLE overrides its rate options). With SOAK_MIXED=1 the run is mixed:
# every other anonymous request carries a query parameter no page reads, new each time, and a
# 16 KiB Accept header, and a second wrk as the seeded member loads the signed-in home, item and
# `/user/items` pages beside it. The server's RSS is sampled every 10 s; printed are the samples
# each minute, the peak, and the growth over the last half.
#
# At the end, with gdb installed, the allocator's own view (the server runs on jemalloc): its
# statistics (bytes allocated against bytes resident) written into the server's log, then a purge
# of every arena and the RSS after it, which tells memory held by the allocator (free but not yet
# given back) from memory the program still holds. SITE_ENV passes environment to the server, e.g.
# SITE_ENV="MALLOC_CONF=dirty_decay_ms:1000" to compare allocator settings.
set -euo pipefail

database="${1:?usage: $0 DATABASE [SECONDS] [CONNECTIONS]}"
seconds="${2:-600}"
connections="${3:-8}"
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"

reset_trickle_writes
admin_cookie="$(sign_in bench_admin)"
member_cookie="$(sign_in bench_user_1)"
sign_in_likers
start_site soak
pid="$site_pid" base="$site_base"
settle
echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg); server env: ${SITE_ENV:-none}"
echo "# RSS after start-up: $(rss_mib "$pid") MiB"

item_page="$(heavy_item_page "$base")"
cat >"$root/pages.lua" <<LUA
local paths = {"/", "/source", "/source?page=2000", "/source?q=shop", "/source?tag=go", "/source?tab=recommend&type=2",
  "/source?type=1", "/tag/go", "/articles", "${item_page:-/}"}
local mixed = ${SOAK_MIXED:-0} == 1
local accept = {Accept = "text/html," .. string.rep("a", 16384)}
local n = 0
request = function()
  n = n + 1
  local path = paths[n % #paths + 1]
  if mixed and n % 2 == 0 then
    local sep = path:find("?", 1, true) and "&" or "?"
    return wrk.format(nil, path .. sep .. "utm_id=" .. n .. "-" .. math.random(1e9), accept)
  end
  return wrk.format(nil, path)
end
LUA
cat >"$root/member.lua" <<LUA
local paths = {"/", "${item_page:-/}", "/user/items"}
local n = 0
request = function()
  n = n % #paths + 1
  return wrk.format(nil, paths[n], {Cookie = "$member_cookie"})
end
LUA

# shellcheck disable=SC2086  # SOAK_TRICKLE is a list of options
start_trickle "$base" --seconds "$seconds" ${SOAK_TRICKLE:---approvals 2 --likes 5 --toggles 2}
wrk -t1 -c"$connections" -d"${seconds}s" --timeout 10s -s "$root/pages.lua" "$base/" >"$root/wrk.out" 2>&1 &
wrk_pid=$!
started_pids+=("$wrk_pid")
if [[ "${SOAK_MIXED:-0}" == 1 ]]; then
  wrk -t1 -c"$connections" -d"${seconds}s" --timeout 10s -s "$root/member.lua" "$base/" >"$root/wrk-member.out" 2>&1 &
  member_wrk_pid=$!
  started_pids+=("$member_wrk_pid")
fi
started="$(date +%s)"
: >"$root/rss.tsv"
while kill -0 "$wrk_pid" 2>/dev/null; do
  echo "$(($(date +%s) - started)) $(rss_mib "$pid")" >>"$root/rss.tsv"
  sleep 10
done
wait "$wrk_pid" || true
[[ -z "${member_wrk_pid:-}" ]] || wait "$member_wrk_pid" || true
stop_trickle
echo "# reads: $(awk '/requests in/ {print $1 " requests"} /Requests\/sec/ {print "(" $2 " req/s)"}' "$root/wrk.out" | tr '\n' ' ')"
[[ ! -f "$root/wrk-member.out" ]] ||
  echo "# signed-in reads: $(awk '/requests in/ {print $1 " requests"} /Requests\/sec/ {print "(" $2 " req/s)"}' "$root/wrk-member.out" | tr '\n' ' ')"
echo "# writes: $(cat "$root/trickle.out")"
echo "# RSS (MiB) by minute:"
awk '$1 % 60 < 10 {printf "#   %4d s %6d\n", $1, $2}' "$root/rss.tsv"
awk 'NR == 1 {first = $2} {t[NR] = $1; r[NR] = $2; if ($2 > peak) peak = $2}
     END {half = int((NR + 1) / 2); printf "# peak %d MiB; last half (from %d s): %d -> %d MiB, %+d MiB\n", peak, t[half], r[half], r[NR], r[NR] - r[half]}' \
  "$root/rss.tsv"
echo "# RSS after the run: $(rss_mib "$pid") MiB"

if command -v gdb >/dev/null; then
  log="$root/soak/server.log"
  before_stats="$(wc -l <"$log")"
  gdb -p "$pid" -batch -ex 'call (void) malloc_stats_print(0, 0, "gblxe")' >/dev/null 2>&1 || true
  sleep 0.5
  echo "# allocator: $(tail -n +"$((before_stats + 1))" "$log" | awk '/^Allocated:/ {
      gsub(/,/, ""); for (i = 1; i < NF; i++) { if ($i == "Allocated:") a = $(i + 1); if ($i == "resident:") r = $(i + 1) }
      printf "allocated %.0f MiB, resident %.0f MiB", a / 1048576, r / 1048576; exit }')"
  # MALLCTL_ARENAS_ALL is 4096.
  gdb -p "$pid" -batch -ex 'call (int) mallctl("arena.4096.purge", 0, 0, 0, 0)' >/dev/null 2>&1 || true
  echo "# RSS after purging every arena: $(rss_mib "$pid") MiB"
fi
