#!/usr/bin/env bash
# What a query parameter no page reads costs an anonymous page, against the same page plain and
# against a request the page cache cannot answer.
#
#   bench/random_query.sh DATABASE [SECONDS] [CONNECTIONS]
#
# Serves DATABASE (filled by bench/seed_catalogue.py) with one server and loads `/source` and the
# most commented item's page with wrk (one thread, CONNECTIONS, default 8, SECONDS each, default
# 10) three ways: the plain path; the path with `utm_id=<new value>` on every request (a
# parameter the page does not read); and the plain path with a new `Host` on every request (the
# host is part of what a kept page was built for, so every request is built: the cost of a miss).
# Printed per page and way: req/s, p50, p99, non-2xx, statements and our CPU per request, and
# the server's RSS after it.
set -euo pipefail

database="${1:?usage: $0 DATABASE [SECONDS] [CONNECTIONS]}"
seconds="${2:-10}"
connections="${3:-8}"
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"

start_site rq
pid="$site_pid" base="$site_base"
settle
echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
item_page="$(heavy_item_page "$base")"

printf '%-24s %-9s %10s %9s %9s %7s %8s %10s %8s\n' page way req/s p50 p99 non-2xx stmt/req "CPU ms/req" "RSS MiB"
for page in /source "${item_page:-/}"; do
  for way in plain unread host; do
    cat >"$root/$way.lua" <<LUA
local n = 0
request = function()
  n = n + 1
  if "$way" == "unread" then return wrk.format(nil, "$page?utm_id=" .. n .. "-" .. math.random(1e9)) end
  if "$way" == "host" then return wrk.format(nil, "$page", {Host = "h" .. n .. "-" .. math.random(1e9) .. ".example"}) end
  return wrk.format(nil, "$page")
end
LUA
    curl -fso /dev/null "$base$page"  # warm
    questions="$(db_questions)" cpu="$(cpu_ms "$pid")"
    out="$(wrk -t1 -c"$connections" -d"${seconds}s" --timeout 10s --latency -s "$root/$way.lua" "$base/")"
    questions=$(($(db_questions) - questions)) cpu=$(($(cpu_ms "$pid") - cpu))
    awk -v page="$page" -v way="$way" -v q="$questions" -v cpu="$cpu" -v rss="$(rss_mib "$pid")" '
      /Requests\/sec/ {rps = $2} / requests in / {total = $1} $1 == "50%" {p50 = $2} $1 == "99%" {p99 = $2}
      /Non-2xx/ {bad = $NF}
      END {printf "%-24s %-9s %10s %9s %9s %7d %8.2f %10.3f %8s\n", substr(page, 1, 24), way, rps, p50, p99, bad,
             q / total, cpu / total, rss}' <<<"$out"
  done
done
