# shellcheck shell=bash
# Pieces shared by bench/load_pages.sh and bench/soak_memory.sh, sourced after each sets
# `database` (letters, digits and _). Everything started here is recorded and stopped by the EXIT
# trap, however the script ends; traffic goes to 127.0.0.1 only.
#
# The server caps the connections of one client address at 64, loopback ones too, and that rule
# stays on here. So each load tool comes from a loopback address of its own: wrk from 127.0.0.1
# (at most the cap in connections), the write trickle from 127.0.0.3, the freshness probe from
# 127.0.0.4; nginx in front of two processes connects from 127.0.0.2, which the servers trust as
# their proxy (app.trusted_proxies): each request through it counts, while served, against the
# client nginx names in X-Forwarded-For, as behind a real proxy. None of the tools then takes a
# share of another's.
#
# Connection settings: VANTREL_DB_HOST, _PORT, _USER, _PASSWORD (scripts/services/mariadb.sh
# prints them); the binary: VANTREL_BINARY or build/vantrel.

# shellcheck source=serve_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/serve_lib.sh"
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="${VANTREL_BINARY:-$src/build/vantrel}"
command -v wrk >/dev/null || { echo "wrk is missing: apt-get install -y wrk" >&2; exit 1; }
[[ -x "$binary" ]] || { echo "no server binary at $binary (set VANTREL_BINARY)" >&2; exit 1; }
[[ "$database" =~ ^[A-Za-z0-9_]+$ ]] || { echo "database: letters, digits and _ only" >&2; exit 1; }
# The mariadb client reads the password from the environment, never the command line.
export MYSQL_PWD="${VANTREL_DB_PASSWORD:-}"

root="$(mktemp -d /tmp/vt-load-XXXXXX)"
started_pids=()
stop_started() {
  local i pid
  # The last started first: the writers and nginx before the servers they talk to.
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
    pid="${started_pids[$i]}"
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started_pids=()
  rm -rf "$root"
}
trap stop_started EXIT
trap 'exit 130' INT TERM

# Stops one process this script started, and forgets it.
stop_one() {
  local pid="$1" kept=() p
  kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  for p in "${started_pids[@]}"; do [[ "$p" == "$pid" ]] || kept+=("$p"); done
  started_pids=("${kept[@]}")
}

db_sql() {
  mariadb --no-defaults --protocol=TCP -h"${VANTREL_DB_HOST:-127.0.0.1}" -P"${VANTREL_DB_PORT:-3306}" \
    -u"${VANTREL_DB_USER:-root}" --batch --skip-column-names "$@"
}
clock_ticks="$(getconf CLK_TCK)"
# Statements the MariaDB server has run (plain queries and prepared executions), ours and all.
db_questions() { db_sql -e "SHOW GLOBAL STATUS LIKE 'Questions'" | awk '{print $2}'; }
# User and system CPU of the given processes, in milliseconds.
cpu_ms() {
  local pid total=0
  for pid in "$@"; do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo $((total * 1000 / clock_ticks))
}
rss_mib() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status" 2>/dev/null || echo '?'; }

connection_cap=64  # ServerOptions::connectionsPerAddress
proxy_from=127.0.0.2
trickle_from=127.0.0.3
probe_from=127.0.0.4
((${connections:-0} <= connection_cap)) ||
  { echo "at most $connection_cap connections: the server refuses more from one address" >&2; exit 1; }

# The site's items-url secret: one for every process, so each shows the same item links.
site_secret="$(python3 -c 'import secrets; print("vantrel_" + secrets.token_urlsafe(36)[:48])')"

# start_site NAME: a server of its own project root ($root/NAME) on a free port, serving the
# database. Sets site_pid, site_base and site_startup (seconds from the start to the first 200 of
# `/`). Extra environment for the server: SITE_ENV (e.g. "MALLOC_ARENA_MAX=2"); the addresses it
# believes X-Forwarded-For from: SITE_PROXIES (default the proxy's, 127.0.0.2).
start_site() {
  local dir="$root/$1" port started proxies
  mkdir -p "$dir"
  bench_project_root "$dir" "$src"
  port="$(bench_free_port)"
  # shellcheck disable=SC2086  # SITE_PROXIES is a list of addresses
  proxies="$(printf '"%s",' ${SITE_PROXIES:-$proxy_from})"
  bench_config "$dir" "$port" "$database" "{\"name\": \"Vantrel Load\", \"description\": \"Load test site.\",
    \"item_url_secret\": \"$site_secret\", \"trust_forwarded_host\": true, \"trusted_proxies\": [${proxies%,}]}"
  started="$(date +%s.%N)"
  # shellcheck disable=SC2086  # SITE_ENV is a list of NAME=VALUE words
  (cd "$dir" && exec env ${SITE_ENV:-} "$binary" "$dir/config.json" >"$dir/server.log" 2>&1) &
  site_pid=$!
  started_pids+=("$site_pid")
  site_base="http://127.0.0.1:$port"
  for _ in $(seq 1 300); do
    curl -fso /dev/null "$site_base/" && break
    kill -0 "$site_pid" 2>/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    sleep 0.02
  done
  site_startup="$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')"
}

# Rows the server's tables were asked for and written, all clients' and all engines': the Handler_*
# status counters, which MariaDB 10.x and 11.x and MySQL 8 all keep (MariaDB 10.11 has no
# Innodb_rows_*). Every statement adds at least one (a lookup that finds nothing counts), so an
# idle server's own polling (the change feed's rounds, 20 a second) and this probe add about 35 a
# second; a fresh server's start-up adds 2,000 to 5,000. Empty when the server keeps none of them.
db_rows_touched() {
  db_sql -e "SHOW GLOBAL STATUS WHERE Variable_name IN ('Handler_read_first', 'Handler_read_key',
    'Handler_read_last', 'Handler_read_next', 'Handler_read_prev', 'Handler_read_rnd', 'Handler_read_rnd_next',
    'Handler_write', 'Handler_update', 'Handler_delete')" | awk '{sum += $2; n++} END {if (n) print sum}'
}

# Waits (at most 180 s) until the database has been quiet for a second, fewer than 100 rows touched
# (or goes on regardless): a fresh server's start-up work (the archive sweep, about two minutes at
# 50,000 items, and warming) would otherwise be counted against the first page. Says how long it
# waited when it did.
settle() {
  local before after waited=0 started=$EPOCHREALTIME until=$((SECONDS + 180))
  before="$(db_rows_touched)"
  [[ -n "$before" ]] || { echo "# the database server keeps no Handler_* counters: not waiting for it" >&2; return 0; }
  while ((SECONDS < until)); do
    sleep 1
    after="$(db_rows_touched)"
    if ((after - before < 100)); then
      ((!waited)) || awk -v a="$started" -v b="$EPOCHREALTIME" \
        'BEGIN { printf "# the database went quiet after %.0f s\n", b - a }' >&2
      return 0
    fi
    before="$after"
    waited=1
  done
  echo "# the database did not go quiet in 180 s (other work on it); going on" >&2
}

# start_nginx NAME SERVER_BODY [HTTP_BODY]: nginx on all cores (worker_processes auto) with one
# server listening on a free port (and HTTP_BODY beside it, e.g. an upstream); sets nginx_base.
start_nginx() {
  local name="$1" body="$2" extra="${3:-}" port
  port="$(bench_free_port)"
  mkdir -p "$root/$name"
  chmod 711 "$root"  # nginx workers may run as another user
  cat >"$root/$name/nginx.conf" <<NGINX
daemon off;
worker_processes auto;
pid $root/$name/nginx.pid;
error_log $root/$name/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  default_type text/html;
  keepalive_requests 1000000;
  client_body_temp_path $root/$name/body;
  proxy_temp_path $root/$name/proxy;
  fastcgi_temp_path $root/$name/fastcgi;
  uwsgi_temp_path $root/$name/uwsgi;
  scgi_temp_path $root/$name/scgi;
  server {
    listen 127.0.0.1:$port;
    $body
  }
  $extra
}
NGINX
  "$(command -v nginx || echo /usr/sbin/nginx)" -c "$root/$name/nginx.conf" -p "$root/$name" 2>>"$root/$name/error.log" &
  started_pids+=($!)
  nginx_base="http://127.0.0.1:$port"
  for _ in $(seq 1 50); do curl -so /dev/null "$nginx_base/" && return 0; sleep 0.1; done
  echo "nginx did not start:" >&2
  cat "$root/$name/error.log" >&2
  exit 1
}

# sign_in USERNAME: gives the account a fresh login token (stored as the site stores it, its
# SHA-256 digest) and prints the Cookie header value that proves it. An account has one live
# token: two runs on one database at once sign each other's accounts out.
sign_in() {
  local name="$1" token digest id
  token="$(python3 -c 'import base64, os; print(base64.urlsafe_b64encode(os.urandom(32)).decode().rstrip("=") + "=")')"
  digest="$(printf '%s' "$token" | sha256sum | cut -d' ' -f1)"
  db_sql "$database" -e "UPDATE vt_users SET login_token = '$digest', token_expire_at = UNIX_TIMESTAMP() + 86400
    WHERE username = '$name'"
  id="$(db_sql "$database" -e "SELECT id FROM vt_users WHERE username = '$name'")"
  [[ -n "$id" ]] || { echo "no user $name: seed with bench/seed_catalogue.py" >&2; exit 1; }
  echo "vt_token=$token; vt_uid=$id; vt_uname=$name"
}

# The members who like in the trickle (bench_user_2 to _13, each signed in): one member may like
# 30 times a minute, so 5 likes a second take ten of them.
sign_in_likers() {
  local n
  liker_args=()
  for n in $(seq 2 13); do liker_args+=(--member-cookie "$(sign_in "bench_user_$n")"); done
}

# The path of the most commented published item's page (the seeded item with 30 comments more
# than any other), as served by BASE.
heavy_item_page() {
  local id
  id="$(db_sql "$database" -e 'SELECT c.item_id FROM vt_item_comments c JOIN vt_items i ON i.id = c.item_id AND i.status = 2
      GROUP BY c.item_id ORDER BY COUNT(*) DESC LIMIT 1')"
  curl -fs "$1/item/${id:-1}" | grep -o '<link rel="canonical" href="[^"]*"' | sed 's#.*//[^/]*\(/[^"]*\)"#\1#' || true
}

# Gives back the items earlier trickles approved, so that every run has the same pending pool.
# Run before the servers start: they never see the catalogue change under them.
reset_trickle_writes() {
  db_sql "$database" -e "UPDATE vt_items i JOIN vt_users u ON u.id = i.audited_by AND u.username = 'bench_admin'
    SET i.status = 1, i.published_at = 0, i.audited_at = 0, i.audited_by = 0 WHERE i.status = 2"
  # The rate windows are kept in the database, across runs: an earlier run's likes would count.
  db_sql "$database" -e "DELETE FROM vt_rate_windows"
}

# write_item_lists: the pending and published ids (and pending titles) the writers use.
write_item_lists() {
  db_sql "$database" -e "SELECT id FROM vt_items WHERE status = 1 ORDER BY id" >"$root/pending.ids"
  db_sql "$database" -e "SELECT id, title FROM vt_items WHERE status = 1 ORDER BY id" >"$root/pending.titles"
  db_sql "$database" -e "SELECT id FROM vt_items WHERE status = 2 ORDER BY id DESC LIMIT 5000" >"$root/published.ids"
}

# start_two_sites: processes a and b of the site on the database (base_a, base_b), once the
# database settled; prints the run's header line and writes the item lists.
start_two_sites() {
  start_site a
  base_a="$site_base"
  start_site b
  base_b="$site_base"
  settle
  echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg), binary $binary"
  write_item_lists
}

# start_trickle BASE [EXTRA ARGS...]: the write trickle through BASE, after sign_in_likers; sets trickle_pid. Its
# summary goes to $root/trickle.out.
start_trickle() {
  local base="$1"
  shift
  write_item_lists
  python3 "$src/bench/site_writes.py" trickle "$base" --from "$trickle_from" --admin-cookie "$admin_cookie" \
    "${liker_args[@]}" --pending "$root/pending.ids" --published "$root/published.ids" "$@" \
    >"$root/trickle.out" 2>&1 &
  trickle_pid=$!
  started_pids+=("$trickle_pid")
}
stop_trickle() { stop_one "$trickle_pid"; }

# measure URL [COOKIE]: wrk for `seconds` with `connections` on 2 threads; prints
# "req/s p50 p99 non-2xx requests".
measure() {
  local out header=()
  [[ -z "${2:-}" ]] || header=(-H "Cookie: $2")
  out="$(wrk -t2 -c"$connections" -d"${seconds}s" --timeout 10s --latency "${header[@]}" "$1")"
  awk '/Requests\/sec/ {rps = $2} / requests in / {total = $1} $1 == "50%" {p50 = $2}
       $1 == "99%" {p99 = $2} /Non-2xx/ {bad = $NF}
       END {printf "%s %s %s %s %s\n", rps, p50, p99, bad ? bad : 0, total}' <<<"$out"
}
