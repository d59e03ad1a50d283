#!/usr/bin/env bash
# How many article views a kill -9 loses under a flood of new visitors: the views written against
# the visits answered 200 before the server died.
#
#   bench/views_after_kill.sh DATABASE [SECONDS] [CONNECTIONS] [ROUNDS]
#
# Each round serves DATABASE (filled by bench/seed_catalogue.py) with a fresh server process, sends
# new visitors (bench/visitors.lua, each request a client of its own) to the first article the
# list links to with wrk (2 threads, CONNECTIONS, default 32), and kills the server with SIGKILL
# SECONDS (default 10) into the flood. wrk goes on a second longer, so every reply that left the
# server before the kill is counted. Per round: the visits answered 200, the views written (the
# counter's rise, which the log's new rows must match), the views lost and how many seconds of
# the flood's rate they are. VIEW_RATE paces the visitors at that many a second instead of as fast
# as the server answers. ROUNDS (default 3) rounds, at most 14 (bench/visitors.lua's runs).
set -euo pipefail

database="${1:?usage: $0 DATABASE [SECONDS] [CONNECTIONS] [ROUNDS]}"
seconds="${2:-10}"
connections="${3:-32}"
rounds="${4:-3}"
((rounds >= 1 && rounds <= 14)) || { echo "1 to 14 rounds" >&2; exit 1; }
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"

# The visitors' addresses repeat from one use of the script to the next: an earlier run's views,
# within their 30 minutes, would keep them from counting again.
db_sql "$database" -e "TRUNCATE TABLE vt_article_view_logs"
echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
pace=()
[[ -n "${VIEW_RATE:-}" ]] && pace=(env "VISITORS_PACE_MS=$((connections * 1000 / VIEW_RATE))")
echo "# wrk -t2 -c$connections, new visitors $([[ -n "${VIEW_RATE:-}" ]] && echo "at ${VIEW_RATE}/s" || echo "as fast as answered"), kill -9 after ${seconds} s"
printf '%-6s %9s %9s %9s %8s %7s %9s %s\n' round "req/s" answered written lost "lost s" refused "log rows"

for round in $(seq 0 $((rounds - 1))); do
  SITE_PROXIES="$proxy_from 127.0.0.1" start_site "round$round"
  pid="$site_pid" base="$site_base"
  article_page="$(curl -fs "$base/articles" | grep -o 'href="/article/[^"]*"' | head -n 1 | sed 's/href="\([^"]*\)"/\1/')"
  [[ -n "$article_page" ]] || { echo "no article linked from /articles" >&2; exit 1; }
  # The article of the page: the first visit's view, written within the flush interval.
  curl -fso /dev/null -H "X-Forwarded-For: 10.255.0.$round" "$base$article_page"
  for _ in $(seq 1 50); do
    article_id="$(db_sql "$database" -e "SELECT article_id FROM vt_article_view_logs WHERE ip = '10.255.0.$round' LIMIT 1")"
    [[ -n "$article_id" ]] && break
    sleep 0.1
  done
  [[ -n "$article_id" ]] || { echo "the first view was not written" >&2; exit 1; }
  views0="$(db_sql "$database" -e "SELECT view_count FROM vt_articles WHERE id = $article_id")"
  rows0="$(db_sql "$database" -e "SELECT COUNT(*) FROM vt_article_view_logs WHERE article_id = $article_id")"

  out="$root/wrk$round.out"
  "${pace[@]}" env VISITORS_RUN="$round" wrk -t2 -c"$connections" -d"$((seconds + 1))s" --timeout 2s \
    -s "$src/bench/visitors.lua" "$base$article_page" -- new >"$out" 2>&1 &
  wrk_pid=$!
  started_pids+=("$wrk_pid")
  sleep "$seconds"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  wait "$wrk_pid" || true
  refused="$(awk '/\[article view\] [0-9]+ views not counted/ {
      for (i = 1; i < NF; i++) if ($i == "view]") n += $(i + 1)
    } END {print n + 0}' "$root/round$round/server.log")"

  views1="$(db_sql "$database" -e "SELECT view_count FROM vt_articles WHERE id = $article_id")"
  rows1="$(db_sql "$database" -e "SELECT COUNT(*) FROM vt_article_view_logs WHERE article_id = $article_id")"
  read -r total bad <<<"$(awk '/ requests in / {total = $1} /Non-2xx/ {bad = $NF} END {print total + 0, bad + 0}' "$out")"
  answered=$((total - bad))
  written=$((views1 - views0))
  lost=$((answered - written))
  printf '%-6s %9s %9s %9s %8s %7s %9s %s\n' "$round" "$((answered / seconds))" "$answered" "$written" "$lost" \
    "$(awk -v l="$lost" -v a="$answered" -v s="$seconds" 'BEGIN { printf "%.2f", (a > 0 ? l * s / a : 0) }')" \
    "$refused" "$((rows1 - rows0))$( ((rows1 - rows0 == written)) || echo " (does not match the counter)")"
done
echo "# load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
