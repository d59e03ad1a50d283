#!/usr/bin/env bash
# Static files, counted article views and signed-in pages, each measured alone and beside a load
# of signed-in, database-bound pages, with nginx serving the same bytes in the same run.
#
#   bench/load_beside_members.sh DATABASE [SECONDS] [CONNECTIONS] [BESIDE]
#
# Serves DATABASE (filled by bench/seed_catalogue.py) with one server process. Each page is loaded
# by wrk (2 threads, CONNECTIONS, default 32, for SECONDS, default 10) twice: alone, and while a
# second wrk keeps BESIDE connections (default 32) busy as the seeded member on `/user/messages`
# (two statements a page: database-bound). wrk comes from 127.0.0.1, which this script's server
# believes X-Forwarded-For from, so that the load beside (10.254.0.9) and each new visitor count as
# clients of their own.
#
# Per page: req/s; our CPU per request (the server's user + system time / requests; beside the
# load, the load's own share is taken off at the rate it cost alone); statements per request
# (MariaDB's Questions counter); for files, nginx on all cores serving the same bytes in the same
# way and the ratio. Pages:
#   - /static/css/site.css and a script, as browsers ask for them (brotli) and without a coding;
#   - an article page (the first /articles links to) visited again and again by one visitor, and
#     by a new visitor each request (bench/visitors.lua), then whether the views were counted
#     exactly: the counter's rise, the log's new rows and the distinct addresses among them agree;
#   - the item page with 30 comments, that article page and /user/items, signed in.
# Environment: STATIC_ROUNDS (default 1) measures each file that many times, our server and nginx
# in turn, and prints the median ratios; STATIC_ONLY=1 stops after the files; VIEW_RATE (default
# 2,000) is the steady rate of new article visitors whose views must all be counted.
set -euo pipefail

database="${1:?usage: $0 DATABASE [SECONDS] [CONNECTIONS] [BESIDE]}"
seconds="${2:-10}"
connections="${3:-32}"
beside="${4:-32}"
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || PATH="$PATH:/usr/sbin"
command -v nginx >/dev/null || { echo "nginx is missing: apt-get install -y nginx-light" >&2; exit 1; }

member_cookie="$(sign_in bench_user_1)"
# The new visitors' addresses repeat from run to run: an earlier run's views, within their 30
# minutes, would keep them from counting again.
db_sql "$database" -e "TRUNCATE TABLE vt_article_view_logs"
SITE_PROXIES="$proxy_from 127.0.0.1" start_site a
pid="$site_pid" base="$site_base"
echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# database $database: $(db_sql "$database" -e 'SELECT COUNT(*) FROM vt_items WHERE status = 2') published items"

item_page="$(heavy_item_page "$base")"
article_page="$(curl -fs "$base/articles" | grep -o 'href="/article/[^"]*"' | head -n 1 | sed 's/href="\([^"]*\)"/\1/')"
script_file="/static/js/item_detail.js"
brotli="Accept-Encoding: gzip, deflate, br"

# The files' bytes as we send them (each coding), for nginx to send the same.
mkdir -p "$root/ceiling"
ceiling_of() { # NAME PATH [HEADER]: saves our reply's body; nginx serves it as NAME with our coding
  curl -fso "$root/ceiling/$1" ${3:+-H "$3"} "$base$2"
}
ceiling_of css.br /static/css/site.css "$brotli"
ceiling_of css /static/css/site.css
ceiling_of js.br "$script_file" "$brotli"
ceiling_of js "$script_file"
start_nginx ceiling "root $root/ceiling; location ~ \\.br\$ { add_header Content-Encoding br; default_type text/css; }"
ceiling_base="$nginx_base"

# run_wrk URL [OPTIONS...] [-- SCRIPT ARGS...]: wrk for `seconds` with `connections` connections;
# prints "req/s p99 non-2xx requests". Runs on a subshell: the caller counts the runs in
# visitors_run, each a VISITORS_RUN of its own (bench/visitors.lua takes 0 to 13).
visitors_run=0
run_wrk() {
  local url="$1" options=() out
  shift
  while (($#)) && [[ "$1" != -- ]]; do options+=("$1"); shift; done
  out="$(VISITORS_RUN=$((visitors_run % 14)) wrk -t2 -c"$connections" -d"${seconds}s" --timeout 10s --latency \
    "${options[@]}" "$url" "$@")"
  awk '/Requests\/sec/ {rps = $2} / requests in / {total = $1} $1 == "99%" {p99 = $2} /Non-2xx/ {bad = $NF}
       END {printf "%s %s %s %s\n", rps, p99, bad ? bad : 0, total}' <<<"$out"
}
# warm URL [OPTIONS...]: one request with the options' header fields.
warm() {
  local url="$1" fields=()
  shift
  while (($#)); do
    if [[ "$1" == -H ]]; then fields+=(-H "$2"); shift; fi
    shift
  done
  curl -fso /dev/null "${fields[@]}" "$url" || true
}
# The load beside: the member's messages page from a client of its own, for `seconds`; its
# summary goes to $root/beside.out.
start_beside() {
  wrk -t2 -c"$beside" -d"${seconds}s" --timeout 10s -H "Cookie: $member_cookie" -H "X-Forwarded-For: 10.254.0.9" \
    "$base/user/messages" >"$root/beside.out" 2>&1 &
  beside_pid=$!
  started_pids+=("$beside_pid")
}
# Waits for the load beside to end (in this shell, its parent); sets beside_taken to its requests.
finish_beside() {
  local p kept=()
  wait "$beside_pid" || true
  for p in "${started_pids[@]}"; do [[ "$p" == "$beside_pid" ]] || kept+=("$p"); done
  started_pids=("${kept[@]}")
  beside_taken="$(awk '/ requests in / {print $1}' "$root/beside.out")"
}

settle
# What the load beside costs alone, per request.
q0="$(db_questions)" c0="$(cpu_ms "$pid")"
start_beside
finish_beside
beside_total="$beside_taken"
c1="$(cpu_ms "$pid")" q1="$(db_questions)"
beside_cpu="$(awk -v c=$((c1 - c0)) -v n="$beside_total" 'BEGIN { printf "%.4f", (n > 0 ? c / n : 0) }')"
echo "# the load beside alone: $((beside_total / seconds)) req/s, $beside_cpu ms of CPU and" \
  "$(awk -v q=$((q1 - q0 - 1)) -v n="$beside_total" 'BEGIN { printf "%.2f", q / n }') statements a request"

# measure_page LABEL URL [WRK OPTIONS...]: one line of the table; our CPU and statements are
# counted for our server's pages only (ours=0 for nginx's).
ours=1
measure_page() {
  local label="$1" url="$2" q0 q1 c0 c1 rps p99 bad total rps2 p992 bad2 total2 taken stmt="-" cpu="-" cpu2="-"
  shift 2
  warm "$url" "$@"
  q0="$(db_questions)" c0="$(cpu_ms "$pid")"
  ((++visitors_run))
  read -r rps p99 bad total <<<"$(run_wrk "$url" "$@")"
  c1="$(cpu_ms "$pid")" q1="$(db_questions)"
  if ((ours)); then
    stmt="$(awk -v q=$((q1 - q0 - 1)) -v n="$total" 'BEGIN { if (n > 0) printf "%.2f", q / n }')"
    cpu="$(awk -v c=$((c1 - c0)) -v n="$total" 'BEGIN { if (n > 0) printf "%.3f", c / n }')"
  fi
  c0="$(cpu_ms "$pid")"
  start_beside
  ((++visitors_run))
  read -r rps2 p992 bad2 total2 <<<"$(run_wrk "$url" "$@")"
  finish_beside
  taken="$beside_taken"
  c1="$(cpu_ms "$pid")"
  if ((ours)); then
    cpu2="$(awk -v c=$((c1 - c0)) -v b="$taken" -v per="$beside_cpu" -v n="$total2" \
      'BEGIN { if (n > 0) printf "%.3f", (c - b * per) / n }')"
  fi
  printf '%-36s %9s %9s %7s %8s %9s | %9s %9s %7s %9s %8s\n' "$label" "$rps" "$p99" "$bad" "$stmt" "$cpu" "$rps2" \
    "$p992" "$bad2" "$cpu2" "$((taken / seconds))"
  last_alone="$rps" last_beside="$rps2" last_requests=$((total + total2))
}
header() {
  echo
  echo "## $1: wrk -t2 -c$connections -d${seconds}s; beside: $beside connections on /user/messages, signed in"
  printf '%-36s %9s %9s %7s %8s %9s | %9s %9s %7s %9s %8s\n' page "req/s" p99 non-2xx stmt/req "cpu ms" "req/s" p99 \
    non-2xx "cpu ms" "beside/s"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
# Our server and nginx take turns, STATIC_ROUNDS times (default 1), so that both meet the same
# moments of the machine; STATIC_ONLY=1 ends the run after the files.
static_rounds="${STATIC_ROUNDS:-1}"

header "Static files against nginx (the same bytes)"
for file in css js; do
  path=/static/css/site.css
  [[ "$file" == js ]] && path="$script_file"
  for coding in br identity; do
    name="$file" headers=()
    [[ "$coding" == br ]] && name="$file.br" headers=(-H "$brotli")
    alone_ratios=() beside_ratios=()
    for _ in $(seq 1 "$static_rounds"); do
      measure_page "$path ($coding)" "$base$path" "${headers[@]}"
      ours_alone="$last_alone" ours_beside="$last_beside"
      ours=0
      measure_page "  nginx" "$ceiling_base/$name" "${headers[@]}"
      ours=1
      alone_ratios+=("$(ratio "$ours_alone" "$last_alone")") beside_ratios+=("$(ratio "$ours_beside" "$last_beside")")
      echo "  ratio alone ${alone_ratios[-1]}, beside the load ${beside_ratios[-1]}"
    done
    ((static_rounds == 1)) ||
      echo "  median of $static_rounds rounds: alone $(median "${alone_ratios[@]}"), beside the load $(median "${beside_ratios[@]}")"
  done
done
[[ "${STATIC_ONLY:-0}" == 1 ]] && exit 0

header "Article page: one visitor again and again, a new visitor each request"
views() { db_sql "$database" -e "SELECT view_count FROM vt_articles WHERE id = $article_id"; }
logged() { db_sql "$database" -e "SELECT COUNT(*), COUNT(DISTINCT ip) FROM vt_article_view_logs WHERE article_id = $article_id"; }
measure_page "article page, repeat visitor" "$base$article_page" -s "$src/bench/visitors.lua" -- repeat
repeat_alone="$last_alone" repeat_beside="$last_beside"
sleep 2
# The article visited: the one the repeat visitor's view (written by now) went to.
article_id="$(db_sql "$database" -e 'SELECT article_id FROM vt_article_view_logs ORDER BY id DESC LIMIT 1')"
v0="$(views)"
read -r rows0 addresses0 <<<"$(logged)"
measure_page "article page, new visitors" "$base$article_page" -s "$src/bench/visitors.lua" -- new
echo "  new visitors' rate against the repeat visitor's: alone $(ratio "$last_alone" "$repeat_alone"), beside the" \
  "load $(ratio "$last_beside" "$repeat_beside")"
# The views wait in memory (at most 262,144) and are written as fast as the database takes them:
# follow the counter until it stops rising (3 s unchanged, at most 120 s).
flood_end="$(date +%s.%N)" last_rise="$flood_end" v1="$(views)"
for _ in $(seq 1 240); do
  sleep 0.5
  now_views="$(views)"
  if ((now_views != v1)); then v1="$now_views" last_rise="$(date +%s.%N)"; fi
  awk -v a="$last_rise" -v b="$(date +%s.%N)" 'BEGIN { exit !(b - a >= 3) }' && break
done
read -r rows1 addresses1 <<<"$(logged)"
drained="$(awk -v a="$flood_end" -v b="$last_rise" 'BEGIN { printf "%.1f", b - a }')"
echo "  requests $last_requests, views counted $((v1 - v0)), log rows added $((rows1 - rows0)), new addresses" \
  "$((addresses1 - addresses0)); not counted (past the views waiting): $((last_requests - (v1 - v0))); the last" \
  "written ${drained} s after the load"

# The same visitors at a steady rate (VIEW_RATE a second, default 2,000): every view counted
# within a flush interval (1 s) and one flush of the load's end.
view_rate="${VIEW_RATE:-2000}"
v0="$(views)"
((++visitors_run))
read -r paced_rps _ _ paced_total <<<"$(VISITORS_PACE_MS=$((connections * 1000 / view_rate)) run_wrk \
  "$base$article_page" -s "$src/bench/visitors.lua" -- new)"
sleep 1.5
v1="$(views)"
echo "  paced at ${view_rate}/s: $paced_rps req/s, $paced_total requests; 1.5 s after the load $((v1 - v0)) views counted" \
  "($( ((v1 - v0 == paced_total)) && echo exact || echo "$((paced_total - (v1 - v0))) missing"))"

header "Signed-in pages"
measure_page "item page (30 comments), signed in" "$base$item_page" -H "Cookie: $member_cookie"
measure_page "article page (30 comments), signed in" "$base$article_page" -H "Cookie: $member_cookie"
measure_page "/user/items, signed in" "$base/user/items" -H "Cookie: $member_cookie"

echo
echo "# RSS after the run: $(rss_mib "$pid") MiB"
log="$root/a/server.log"
if [[ -s "$log" ]]; then
  echo "# server log, last lines:"
  tail -n 5 "$log" | cut -c1-200 | sed 's/^/#   /'
fi
