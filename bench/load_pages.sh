#!/usr/bin/env bash
# Load test of every public and signed-in page with wrk, beside nginx serving the same bytes.
#
#   bench/load_pages.sh DATABASE [SECONDS] [CONNECTIONS]
#
# Serves DATABASE (filled by bench/seed_catalogue.py) with the built server and runs wrk (2
# threads, keep-alive) against each page for SECONDS (default 15) with CONNECTIONS (default 16),
# in up to four phases (LOAD_PHASES, default "one one+writes two two+writes"):
#   one           one server process
#   one+writes    the same, with a write trickle running: 2 approvals a second as the
#                 administrator and 5 likes a second as a member, through the site's own endpoints
#   two           two server processes on the same database behind nginx (round robin), then a
#                 freshness probe: an approval through one process, the seconds until the other
#                 shows it on `/` and `/source`
#   two+writes    the same two, with the trickle going through nginx
# Signed-in pages are loaded as the seeded member (bench_user_1), given a login token per run.
# CONNECTIONS is at most 64, the server's cap per client address (see load_lib.sh for the
# addresses each tool comes from, so that none takes another's share of it).
#
# Per page and phase: req/s, p50, p99, non-2xx replies, statements per request (the MariaDB
# server's Questions counter over the page's run / its requests: with the trickle running, the
# trickle's statements are counted too), our CPU per request (the server processes' user + system
# time / requests), nginx (the page's bytes, saved once, served by nginx on all cores,
# `worker_processes auto`, loaded the same way) and ratio (ours / nginx). The writes phases also
# show the rate kept and the p99 factor against the same page without writes. RSS of each server
# after each phase, and the start-up time to the first 200 of `/`.
#
# A phase may be named more than once (LOAD_PHASES="one one+writes one one+writes one one+writes"):
# each writes run is then set against the quiet run just before it, and a last table gives, per
# page, the medians of each phase's runs (rate kept and p99 factor from those medians), which a
# single 8 s run of a saturated machine moves by a third either way.
#
# LOAD_TARGETS, an extended regular expression, keeps only the pages whose label matches (for
# A/B runs of a few pages, e.g. LOAD_TARGETS='^/(login|static)'). TRICKLE_ARGS changes the
# trickle's rates (e.g. TRICKLE_ARGS="--likes 0" for approvals alone). nginx is needed
# (apt-get install -y nginx-light); sysbench, when installed, adds the MariaDB point-select
# rate with CONNECTIONS threads (scratch schema appdb_test_sysbench, dropped after).
set -euo pipefail

database="${1:?usage: $0 DATABASE [SECONDS] [CONNECTIONS]}"
seconds="${2:-15}"
connections="${3:-16}"
phases="${LOAD_PHASES:-one one+writes two two+writes}"
read -r -a trickle_args <<<"${TRICKLE_ARGS:-}"
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || PATH="$PATH:/usr/sbin"
command -v nginx >/dev/null || { echo "nginx is missing: apt-get install -y nginx-light" >&2; exit 1; }

reset_trickle_writes
admin_cookie="$(sign_in bench_admin)"
member_cookie="$(sign_in bench_user_1)"
sign_in_likers
start_site a
pid_a="$site_pid" base_a="$site_base"
echo "# $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# database $database: $(db_sql "$database" -e 'SELECT COUNT(*), SUM(status = 2) FROM vt_items' | awk '{print $1 " items, " $2 " published"}'), $(db_sql "$database" -e 'SELECT COUNT(*) FROM vt_articles WHERE status = 2') articles"
echo "# start-up to the first 200 of /: ${site_startup} s"

# The pages: "who|label|path", who is anon or member.
browse_page="$(curl -fs "$base_a/source")"
first_link() { grep -o "href=\"/source?$1=[a-z0-9+%-]*\"" <<<"$browse_page" | head -n 1 | sed "s/.*$1=\([^\"]*\)\"/\1/"; }
lang="$(first_link lang)"
category="$(first_link category)"
database_slug="$(first_link db)"
item_page="$(heavy_item_page "$base_a")"
article_page="$(curl -fs "$base_a/articles" | grep -o 'href="/article/[^"]*"' | head -n 1 | sed 's/href="\([^"]*\)"/\1/' || true)"
targets=(
  "anon|/static/css/site.css|/static/css/site.css"
  "anon|/login|/login"
  "anon|/|/"
  "anon|/source|/source"
  "anon|/source?page=2000|/source?page=2000"
  "anon|/source?type=1&lang=|/source?type=1&lang=${lang:-php}"
  "anon|/source?tab=recommend&type=2|/source?tab=recommend&type=2"
  "anon|/source?q=shop|/source?q=shop"
  "anon|/source?tag=go|/source?tag=go"
  "anon|/source?tag=gin-school|/source?tag=gin-school"
  "anon|/source?tag=go&page=1000|/source?tag=go&page=1000"
  "anon|/source?category=|/source?category=${category:-1}"
  "anon|/source?db=|/source?db=${database_slug:-mysql}"
  "anon|/tag/go|/tag/go"
  "anon|item page (30 comments)|${item_page:-/soft/missing}"
  "anon|/articles|/articles"
  "anon|article page|${article_page:-/article/missing}"
  "member|item page, signed in|${item_page:-/soft/missing}"
  "member|/user/items, signed in|/user/items"
  "member|/user/messages, signed in|/user/messages"
  "member|/, signed in|/"
)
if [[ -n "${LOAD_TARGETS:-}" ]]; then
  kept=()
  for target in "${targets[@]}"; do
    IFS='|' read -r _ label _ <<<"$target"
    [[ "$label" =~ $LOAD_TARGETS ]] && kept+=("$target")
  done
  ((${#kept[@]})) || { echo "LOAD_TARGETS matches no page" >&2; exit 1; }
  targets=("${kept[@]}")
fi
cookie_of() { [[ "$1" == member ]] && echo "$member_cookie" || true; }

# The same bytes as ours, served by nginx on all cores: what this machine allows for a reply of
# that size. A signed-in page is saved as the member sees it.
mkdir "$root/ceiling"
for i in "${!targets[@]}"; do
  IFS='|' read -r who _ path <<<"${targets[$i]}"
  cookie="$(cookie_of "$who")"
  curl -fso "$root/ceiling/t$i" ${cookie:+-H "Cookie: $cookie"} "$base_a$path" || true
done
start_nginx ceiling "root $root/ceiling;"
ceiling_base="$nginx_base"

if command -v sysbench >/dev/null; then
  scratch="appdb_test_sysbench"
  (umask 077 && cat >"$root/sysbench.cfg" <<SB
db-driver=mysql
mysql-host=${VANTREL_DB_HOST:-127.0.0.1}
mysql-port=${VANTREL_DB_PORT:-3306}
mysql-user=${VANTREL_DB_USER:-root}
mysql-password=${VANTREL_DB_PASSWORD:-}
mysql-db=$scratch
tables=1
table-size=10000
threads=$connections
time=$seconds
SB
  )
  if db_sql -e "CREATE DATABASE IF NOT EXISTS $scratch" && sysbench --config-file="$root/sysbench.cfg" oltp_point_select prepare >/dev/null 2>&1; then
    qps="$(sysbench --config-file="$root/sysbench.cfg" oltp_point_select run 2>/dev/null |
      awk '/queries:/ {gsub(/[(]/, "", $3); print $3; exit}')"
    echo "# MariaDB point selects, $connections threads: ${qps:-?} queries/s"
  fi
  db_sql -e "DROP DATABASE IF EXISTS $scratch" || true
fi

settle
declare -A ceiling quiet_rps quiet_p99 runs_rps runs_p99
phase_runs=()
ms_of() { awk -v t="$1" 'BEGIN { v = t + 0; if (t ~ /us$/) v /= 1000; else if (t ~ /ms$/) v += 0; else if (t ~ /s$/) v *= 1000; printf "%.2f", v }'; }
# run_phase NAME BASE PID...: every page against BASE; CPU counted over the PIDs.
run_phase() {
  local phase="$1" base="$2" i who label path cookie q0 q1 c0 c1 rps p50 p99 bad total stmt cpu ratio kept factor
  shift 2
  echo
  echo "## $phase: wrk -t2 -c$connections -d${seconds}s"
  printf '%-34s %9s %9s %9s %7s %8s %9s %9s %7s %6s %6s\n' page req/s p50 p99 non-2xx stmt/req "cpu ms/req" nginx ratio kept "p99 x"
  for i in "${!targets[@]}"; do
    IFS='|' read -r who label path <<<"${targets[$i]}"
    cookie="$(cookie_of "$who")"
    # Warm: through BASE, and behind nginx on each process directly (as nginx sends it), since
    # round robin would warm only one of them and the other's first reads would count.
    curl -fso /dev/null ${cookie:+-H "Cookie: $cookie"} "$base$path" || true
    if [[ -n "${base_b:-}" && "$base" != "$base_a" ]]; then
      for server in "$base_a" "$base_b"; do
        curl -fso /dev/null -H "Host: ${base#http://}" ${cookie:+-H "Cookie: $cookie"} "$server$path" || true
      done
    fi
    q0="$(db_questions)" c0="$(cpu_ms "$@")"
    read -r rps p50 p99 bad total <<<"$(measure "$base$path" "$cookie")"
    c1="$(cpu_ms "$@")" q1="$(db_questions)"
    # Less the counter query itself.
    stmt="$(awk -v q=$((q1 - q0 - 1)) -v n="$total" 'BEGIN { if (n > 0) printf "%.2f", q / n }')"
    cpu="$(awk -v c=$((c1 - c0)) -v n="$total" 'BEGIN { if (n > 0) printf "%.3f", c / n }')"
    if [[ -z "${ceiling[$i]:-}" ]]; then
      ceiling[$i]="-"
      [[ -s "$root/ceiling/t$i" ]] && read -r ceiling[$i] _ <<<"$(measure "$ceiling_base/t$i")"
    fi
    ratio="$(awk -v a="$rps" -v b="${ceiling[$i]}" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')"
    kept="-" factor="-"
    if [[ "$phase" == *+writes ]]; then
      local quiet="${phase%+writes}:$i"
      if [[ -n "${quiet_rps[$quiet]:-}" ]]; then
        kept="$(awk -v a="$rps" -v b="${quiet_rps[$quiet]}" 'BEGIN { if (b > 0) printf "%.0f%%", 100 * a / b }')"
        factor="$(awk -v a="$(ms_of "$p99")" -v b="${quiet_p99[$quiet]}" 'BEGIN { if (b > 0) printf "%.1f", a / b }')"
      fi
    else
      quiet_rps[$phase:$i]="$rps" quiet_p99[$phase:$i]="$(ms_of "$p99")"
    fi
    runs_rps[$phase:$i]+=" $rps" runs_p99[$phase:$i]+=" $(ms_of "$p99")"
    printf '%-34s %9s %9s %9s %7s %8s %9s %9s %7s %6s %6s\n' "$label" "$rps" "$p50" "$p99" "$bad" "$stmt" "$cpu" \
      "${ceiling[$i]}" "$ratio" "$kept" "$factor"
  done
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# The medians of the runs of each phase with writes against those of its quiet phase.
report_medians() {
  local phase quiet i label rps_q rps_w p99_q p99_w
  for phase in $(tr ' ' '\n' <<<"${phase_runs[*]}" | grep '+writes$' | sort -u); do
    quiet="${phase%+writes}"
    echo
    echo "## medians of $(grep -c "^$phase\$" < <(tr ' ' '\n' <<<"${phase_runs[*]}")) runs: $quiet against $phase"
    printf '%-34s %11s %11s %6s %9s %9s %6s\n' page "req/s" "+writes" kept p99 "+writes" "p99 x"
    for i in "${!targets[@]}"; do
      IFS='|' read -r _ label _ <<<"${targets[$i]}"
      rps_q="$(median "${runs_rps[$quiet:$i]:-}")" rps_w="$(median "${runs_rps[$phase:$i]:-}")"
      p99_q="$(median "${runs_p99[$quiet:$i]:-}")" p99_w="$(median "${runs_p99[$phase:$i]:-}")"
      [[ -n "$rps_q" && -n "$rps_w" ]] || continue
      awk -v l="$label" -v a="$rps_q" -v b="$rps_w" -v c="$p99_q" -v d="$p99_w" 'BEGIN {
        printf "%-34s %11.0f %11.0f %5.0f%% %7.2fms %7.2fms %6.1f\n", l, a, b, (a > 0 ? 100 * b / a : 0), c, d, (c > 0 ? d / c : 0) }'
    done
  done
}
report_rss() {
  local pid out="# RSS after $1:"
  shift
  for pid in "$@"; do out+=" $(rss_mib "$pid") MiB"; done
  echo "$out"
}

for phase in $phases; do
  phase_runs+=("$phase")
  case "$phase" in
    one) run_phase one "$base_a" "$pid_a"; report_rss one "$pid_a" ;;
    one+writes)
      start_trickle "$base_a" "${trickle_args[@]}"
      run_phase one+writes "$base_a" "$pid_a"
      stop_trickle
      echo "# trickle: $(cat "$root/trickle.out")"
      report_rss one+writes "$pid_a" ;;
    two | two+writes)
      if [[ -z "${pid_b:-}" ]]; then
        start_site b
        pid_b="$site_pid" base_b="$site_base"
        start_nginx proxy "location / {
      proxy_pass http://vantrel_pair;
      proxy_http_version 1.1;
      proxy_set_header Connection \"\";
      proxy_set_header Host \$http_host;
      proxy_set_header X-Forwarded-For \$remote_addr;
      proxy_bind $proxy_from;
    }" "upstream vantrel_pair {
    server ${base_a#http://};
    server ${base_b#http://};
    keepalive 128;
  }"
        pair_base="$nginx_base"
        settle
      fi
      if [[ "$phase" == two ]]; then
        run_phase two "$pair_base" "$pid_a" "$pid_b"
        report_rss two "$pid_a" "$pid_b"
        write_item_lists
        echo "# freshness: approvals through process a, seconds until process b shows the item"
        python3 "$src/bench/site_writes.py" probe "$base_a" "$base_b" --admin-cookie "$admin_cookie" \
          --pending "$root/pending.ids" --titles "$root/pending.titles" --rounds 5 --pages "/,/source" \
          --from "$probe_from" | sed 's/^/#   /'
      else
        start_trickle "$pair_base" "${trickle_args[@]}"
        run_phase two+writes "$pair_base" "$pid_a" "$pid_b"
        stop_trickle
        echo "# trickle: $(cat "$root/trickle.out")"
        report_rss two+writes "$pid_a" "$pid_b"
      fi ;;
    *) echo "unknown phase $phase" >&2; exit 1 ;;
  esac
done
report_medians
for name in a b; do
  log="$root/$name/server.log"
  if [[ -s "$log" ]]; then
    echo "# server $name log, last lines:"
    tail -n 5 "$log" | cut -c1-200 | sed 's/^/#   /'
  fi
done
