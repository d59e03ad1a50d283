#!/usr/bin/env bash
# Load test of the home, browse and item pages (and the sign-in page and one static file for
# comparison) with wrk.
#
#   bench/load_pages.sh DATABASE [SECONDS] [CONNECTIONS]
#
# Serves DATABASE (filled by bench/seed_catalogue.py) with the built server on a free loopback
# port and a throw-away project root, then runs wrk against each address for SECONDS (default
# 15) with CONNECTIONS (default 16) on 2 threads. Connection settings: VANTREL_DB_HOST, _PORT,
# _USER, _PASSWORD (scripts/services/mariadb.sh prints them); the binary: VANTREL_BINARY or
# build/vantrel. Traffic goes to 127.0.0.1 only, and every run ends by itself.
#
# LOAD_TARGETS, an extended regular expression, keeps only the addresses it matches (for A/B runs
# of a few pages, e.g. LOAD_TARGETS='^/(login|static)').
#
# Ceilings, in the same run, when the tools are installed (apt-get install -y nginx-light
# sysbench): each address's bytes, saved once, served by nginx and loaded the same way (the
# ratio column is ours / nginx), and the MariaDB point-select rate (sysbench oltp_point_select
# with CONNECTIONS threads on a scratch table of the schema appdb_test_sysbench, dropped after).
set -euo pipefail
# shellcheck source=serve_lib.sh
source "$(dirname "$0")/serve_lib.sh"

database="${1:?usage: $0 DATABASE [SECONDS] [CONNECTIONS]}"
seconds="${2:-15}"
connections="${3:-16}"
src="$(cd "$(dirname "$0")/.." && pwd)"
binary="${VANTREL_BINARY:-$src/build/vantrel}"
command -v wrk >/dev/null || { echo "wrk is missing: apt-get install -y wrk" >&2; exit 1; }
[[ -x "$binary" ]] || { echo "no server binary at $binary (set VANTREL_BINARY)" >&2; exit 1; }
[[ "$database" =~ ^[A-Za-z0-9_]+$ ]] || { echo "database: letters, digits and _ only" >&2; exit 1; }
# The mariadb client reads the password from the environment, never the command line.
export MYSQL_PWD="${VANTREL_DB_PASSWORD:-}"

root="$(mktemp -d /tmp/vt-load-XXXXXX)"
server_pid=""
nginx_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

bench_project_root "$root" "$src"
port="$(bench_free_port)"
bench_config "$root" "$port" "$database" '{"name": "Vantrel Load", "description": "Load test site."}'
bench_start_server "$root" "$binary" "$port"

browse_page="$(curl -fs "$base/source")"
first_link() { grep -o "href=\"/source?$1=[a-z0-9+%-]*\"" <<<"$browse_page" | head -n 1 | sed "s/.*$1=\([^\"]*\)\"/\1/"; }
lang="$(first_link lang)"
category="$(first_link category)"
database_slug="$(first_link db)"
# The most commented published item: the heaviest item page (comments and their vote flags).
item_id="$(mariadb --no-defaults --protocol=TCP -h"${VANTREL_DB_HOST:-127.0.0.1}" -P"${VANTREL_DB_PORT:-3306}" \
  -u"${VANTREL_DB_USER:-root}" --batch --skip-column-names "$database" \
  -e 'SELECT c.item_id FROM vt_item_comments c JOIN vt_items i ON i.id = c.item_id AND i.status = 2
      GROUP BY c.item_id ORDER BY COUNT(*) DESC LIMIT 1' 2>/dev/null || true)"
item_page="$(curl -fs "$base/item/${item_id:-1}" | grep -o '<link rel="canonical" href="[^"]*"' | sed 's#.*//[^/]*\(/[^"]*\)"#\1#' || true)"
targets=(
  "/static/css/site.css"
  "/login"
  "/"
  "/source"
  "/source?page=2000"
  "/source?type=1&lang=${lang:-php}"
  "/source?tab=recommend&type=2"
  "/source?q=shop"
  "/source?tag=go"
  "/source?tag=gin-school"
  "/source?tag=go&page=1000"
  "/source?category=${category:-1}"
  "/source?db=${database_slug:-mysql}"
  "/tag/go"
  "${item_page:-/soft/missing}"
)
if [[ -n "${LOAD_TARGETS:-}" ]]; then
  kept=()
  for target in "${targets[@]}"; do [[ "$target" =~ $LOAD_TARGETS ]] && kept+=("$target"); done
  ((${#kept[@]})) || { echo "LOAD_TARGETS matches no address" >&2; exit 1; }
  targets=("${kept[@]}")
fi
echo "# $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(date -u +%F)"
echo "# database $database: $(mariadb --no-defaults --protocol=TCP -h"${VANTREL_DB_HOST:-127.0.0.1}" -P"${VANTREL_DB_PORT:-3306}" \
  -u"${VANTREL_DB_USER:-root}" --batch --skip-column-names "$database" \
  -e 'SELECT COUNT(*) FROM vt_items WHERE status = 2' 2>/dev/null || echo '?') published items"

# The same bytes as ours, served by nginx: what this machine allows for a response of that size.
nginx_base=""
if command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]]; then
  mkdir "$root/ceiling"
  chmod 711 "$root"  # nginx workers may run as another user
  for i in "${!targets[@]}"; do curl -fso "$root/ceiling/t$i" "$base${targets[$i]}" || true; done
  nginx_port="$(bench_free_port)"
  cat > "$root/nginx.conf" <<NGINX
daemon off;
worker_processes 2;
pid $root/nginx.pid;
error_log $root/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type text/html;
  keepalive_requests 1000000;
  client_body_temp_path $root/nginx-body;
  proxy_temp_path $root/nginx-proxy;
  fastcgi_temp_path $root/nginx-fastcgi;
  uwsgi_temp_path $root/nginx-uwsgi;
  scgi_temp_path $root/nginx-scgi;
  server { listen 127.0.0.1:$nginx_port; root $root/ceiling; }
}
NGINX
  "$(command -v nginx || echo /usr/sbin/nginx)" -c "$root/nginx.conf" -p "$root" 2>>"$root/nginx-error.log" &
  nginx_pid=$!
  for _ in $(seq 1 50); do curl -fso /dev/null "http://127.0.0.1:$nginx_port/t0" && nginx_base="http://127.0.0.1:$nginx_port" && break; sleep 0.1; done
fi

# MariaDB point selects on a scratch table: the rate that bounds pages of N statements near rate / N.
if command -v sysbench >/dev/null; then
  scratch="appdb_test_sysbench"
  db_client=(mariadb --no-defaults --protocol=TCP -h"${VANTREL_DB_HOST:-127.0.0.1}" -P"${VANTREL_DB_PORT:-3306}"
    -u"${VANTREL_DB_USER:-root}")
  # Options in a private file, so the password never shows on a command line.
  (umask 077 && cat > "$root/sysbench.cfg" <<SB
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
  if "${db_client[@]}" -e "CREATE DATABASE IF NOT EXISTS $scratch" 2>/dev/null &&
    sysbench --config-file="$root/sysbench.cfg" oltp_point_select prepare >/dev/null 2>&1; then
    qps="$(sysbench --config-file="$root/sysbench.cfg" oltp_point_select run 2>/dev/null |
      awk '/queries:/ {gsub(/[(]/, "", $3); print $3; exit}')"
    echo "# ceiling: MariaDB point selects, $connections threads: ${qps:-?} queries/s"
  fi
  "${db_client[@]}" -e "DROP DATABASE IF EXISTS $scratch" 2>/dev/null || true
fi

echo "# wrk -t2 -c$connections -d${seconds}s --latency${nginx_base:+; nginx: the same bytes from nginx, ratio = ours / nginx}"
echo "# stmt/req: statements the server ran per request; conn/s: MariaDB connections opened per second"
echo "# db-bound: the point-select rate / stmt/req (what the database allows a page of those statements); of-db: req/s / db-bound"
# The server's counters: statements run (prepared executions and plain queries) and connections made.
db_counters() {
  mariadb --no-defaults --protocol=TCP -h"${VANTREL_DB_HOST:-127.0.0.1}" -P"${VANTREL_DB_PORT:-3306}" \
    -u"${VANTREL_DB_USER:-root}" --batch --skip-column-names -e \
    "SELECT SUM(IF(VARIABLE_NAME = 'QUESTIONS', VARIABLE_VALUE, 0)), SUM(IF(VARIABLE_NAME = 'CONNECTIONS', VARIABLE_VALUE, 0))
     FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN ('QUESTIONS', 'CONNECTIONS')" 2>/dev/null || echo "0 0"
}
measure() {
  local out
  out="$(wrk -t2 -c"$connections" -d"${seconds}s" --timeout 10s --latency "$1")"
  awk '/Requests\/sec/ {rps = $2} / requests in / {total = $1} $1 == "50%" {p50 = $2} $1 == "90%" {p90 = $2}
       $1 == "99%" {p99 = $2} /Non-2xx/ {bad = $NF}
       END {printf "%s %s %s %s %s %s\n", rps, p50, p90, p99, bad ? bad : 0, total}' <<<"$out"
}
printf '%-34s %10s %9s %9s %9s %9s %9s %7s %10s %7s %9s %6s\n' target req/s p50 p90 p99 non-2xx stmt/req conn/s nginx ratio \
  db-bound of-db
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  read -r questions0 connects0 <<<"$(db_counters)"
  read -r rps p50 p90 p99 bad total <<<"$(measure "$base$target")"
  read -r questions1 connects1 <<<"$(db_counters)"
  # Less the one counter query itself.
  per_request="$(awk -v q=$((questions1 - questions0 - 1)) -v n="$total" 'BEGIN { if (n > 0) printf "%.1f", q / n }')"
  connects_per_second="$(awk -v c=$((connects1 - connects0 - 1)) -v s="$seconds" 'BEGIN { printf "%.0f", c / s }')"
  ceiling="" ratio=""
  if [[ -n "$nginx_base" && -s "$root/ceiling/t$i" ]]; then
    read -r ceiling _ <<<"$(measure "$nginx_base/t$i")"
    ratio="$(awk -v a="$rps" -v b="$ceiling" 'BEGIN { if (b > 0) printf "%.4f", a / b }')"
  fi
  db_bound="" of_db=""
  if [[ -n "${qps:-}" ]]; then
    read -r db_bound of_db <<<"$(awk -v q="$qps" -v s="$per_request" -v a="$rps" \
      'BEGIN { if (s >= 0.5) printf "%.0f %.2f", q / s, a / (q / s) }')"
  fi
  printf '%-34s %10s %9s %9s %9s %9s %9s %7s %10s %7s %9s %6s\n' "$target" "$rps" "$p50" "$p90" "$p99" "$bad" \
    "${per_request:--}" "$connects_per_second" "${ceiling:--}" "${ratio:--}" "${db_bound:--}" "${of_db:--}"
done
echo "# server RSS after the run: $(awk '/VmRSS/ {printf "%.0f MiB", $2 / 1024}' "/proc/$server_pid/status" 2>/dev/null || echo '?')"
if [[ -s "$root/server.log" ]]; then
  echo "# server log, last lines:"
  tail -n 5 "$root/server.log" | cut -c1-200 | sed 's/^/#   /'
fi
