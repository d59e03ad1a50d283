#!/usr/bin/env bash
# Page and static-file latency while outside services hang: the file host and the official hub
# are a listener that accepts connections and never answers. Goal: /source and a static file stay
# under 100 ms while one member sends 36 relay inits, while 40 members send one each, and while
# 40 hub calls wait.
#
#   bench/hanging_outside.sh DATABASE [SAMPLES]
#
# Serves DATABASE (an installed schema, e.g. filled by bench/seed_catalogue.py) with the built
# server on a free loopback port and a throw-away project root; adds an administrator and 40
# members with known session tokens and points the file-host settings at the listener (rows it
# adds are removed at the end). SAMPLES (default 20) timed requests per measurement. Connection
# settings: VANTREL_DB_HOST, _PORT, _USER, _PASSWORD; the binary: VANTREL_BINARY or build/vantrel.
# Traffic goes to 127.0.0.1 only, and every run ends by itself.
set -euo pipefail
# shellcheck source=serve_lib.sh
source "$(dirname "$0")/serve_lib.sh"

database="${1:?usage: $0 DATABASE [SAMPLES]}"
samples="${2:-20}"
src="$(cd "$(dirname "$0")/.." && pwd)"
binary="${VANTREL_BINARY:-$src/build/vantrel}"
[[ -x "$binary" ]] || { echo "no server binary at $binary (set VANTREL_BINARY)" >&2; exit 1; }
[[ "$database" =~ ^[A-Za-z0-9_]+$ ]] || { echo "database: letters, digits and _ only" >&2; exit 1; }
export MYSQL_PWD="${VANTREL_DB_PASSWORD:-}"
sql() {
  mariadb --no-defaults --protocol=TCP -h"${VANTREL_DB_HOST:-127.0.0.1}" -P"${VANTREL_DB_PORT:-3306}" \
    -u"${VANTREL_DB_USER:-root}" --batch --skip-column-names "$database" -e "$1"
}

root="$(mktemp -d /tmp/vt-hang-XXXXXX)"
server_pid=""
hang_pid=""
cleanup() {
  jobs -p | xargs -r kill 2>/dev/null || true
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n "$hang_pid" ]] && kill "$hang_pid" 2>/dev/null || true
  sql "DELETE FROM vt_users WHERE id >= 900000; DELETE FROM vt_config WHERE config_key LIKE 'drelmo_%';" || true
  rm -rf "$root"
}
trap cleanup EXIT

# The hanging service: accepts, reads, never answers.
hang_port="$(bench_free_port)"
python3 - "$hang_port" <<'PY' &
import socket, sys, threading
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(512)
held = []
while True:
    conn, _ = listener.accept()
    held.append(conn)
PY
hang_pid=$!

bench_project_root "$root" "$src"
port="$(bench_free_port)"
bench_config "$root" "$port" "$database" "{\"name\": \"Vantrel Hang\", \"official_hub_url\": \"http://127.0.0.1:$hang_port\"}"

# Sessions of known tokens: an administrator (900000) and 40 members who may write articles.
token_digest() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }
rows="(900000, 'hang_boss', 1, 1, 1, '$(token_digest token-hang_boss)')"
for i in $(seq 1 40); do
  rows+=", ($((900000 + i)), 'hang_m$i', 0, 1, 2, '$(token_digest "token-hang_m$i")')"
done
sql "INSERT INTO vt_users (id, username, role, status, group_id, login_token) VALUES $rows;
     INSERT IGNORE INTO vt_group_permissions (group_id, permission_id) VALUES (2, 3), (2, 4);
     DELETE FROM vt_config WHERE config_key LIKE 'drelmo_%';
     INSERT INTO vt_config (config_key, config_value) VALUES
       ('drelmo_api_base', 'http://127.0.0.1:$hang_port'), ('drelmo_api_key', 'key');"

bench_start_server "$root" "$binary" "$port"
cookie() { echo "vt_uid=$1; vt_uname=$2; vt_token=token-$2"; }

# Median and worst of SAMPLES requests, in milliseconds.
measure() {
  local path="$1" times=()
  for _ in $(seq 1 "$samples"); do
    times+=("$(curl -so /dev/null --max-time 30 -w '%{time_total}' "$base$path")")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v path="$path" '{ t[NR] = $1 * 1000 }
    END { printf "  %-22s median %7.1f ms   worst %7.1f ms   %s\n", path, t[int((NR + 1) / 2)], t[NR],
          (t[NR] < 100 ? "ok" : "OVER the 100 ms goal") }'
}
report() {
  echo "$1"
  measure /source
  measure /static/css/site.css
}
init_body='{"filename":"notes.zip","size_bytes":10,"kind":"article_attachment"}'
answers="$root/answers"
: > "$answers"
relay_init() {
  curl -so /dev/null --max-time 150 -w '%{http_code}\n' -H "Cookie: $(cookie "$1" "$2")" \
    -H 'Content-Type: application/json' -d "$init_body" "$base/api/article/drelmo/init" >> "$answers" &
}
# How the calls sent so far were answered: the 503 refusals came at once, the rest still wait.
answered() { echo "  ($(grep -c '^503' "$answers" || true) of $1 calls answered 503 at once, the others wait on the service)"; }

echo "# $(nproc) cores, $(date -u +%F), $samples samples each"
report "idle"
for _ in $(seq 1 36); do relay_init 900001 hang_m1; done
sleep 1
report "36 relay inits by one member against a host that never answers"
answered 36
for i in $(seq 1 40); do relay_init $((900000 + i)) "hang_m$i"; done
sleep 1
report "and 40 inits by 40 members"
answered 76
for _ in $(seq 1 20); do
  curl -so /dev/null --max-time 60 -w '%{http_code}\n' -H "Cookie: $(cookie 900000 hang_boss)" \
    -H 'X-Requested-With: XMLHttpRequest' "$base/admin/ipgeo-check" >> "$answers" &
  curl -so /dev/null --max-time 60 -H "Cookie: $(cookie 900000 hang_boss)" "$base/admin/notices-proxy" &
done
sleep 1
report "and 40 hub calls against a hub that never answers (the notices relay answers at once)"
answered 96
