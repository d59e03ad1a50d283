#!/usr/bin/env bash
# What a write answers, and how soon, while another client holds its row locked (or the named lock
# it runs under), against a real server with the site's own lock wait:
#
#   bench/held_row.sh [ROUNDS]
#
# For each write (an upload's removal, a like, a profile save, a ticket reply) a mariadb client
# opens a transaction, locks the row the write needs (SELECT ... FOR UPDATE) and keeps it while the
# write is sent ROUNDS times (1 to 10, default 3), one after the other; for a new ticket it holds
# the member's named lock (GET_LOCK) instead. It prints the status, the Retry-After header, the
# reply's type and the time of each. Any binary can be measured
# (VANTREL_BINARY), so that a build before a change gives the figures to compare with.
#
# Connection settings: VANTREL_DB_HOST, _PORT, _USER, _PASSWORD. The database appdb_test_held_row is
# made afresh and dropped after; the server and the clients started here are stopped however the
# script ends.
set -euo pipefail
rounds="${1:-3}"
if ! [[ "$rounds" =~ ^[0-9]+$ ]] || ((rounds < 1 || rounds > 10)); then
  echo "usage: $0 [ROUNDS: 1 to 10]" >&2
  exit 2
fi
# shellcheck source=serve_lib.sh
source "$(dirname "$0")/serve_lib.sh"
src="$(cd "$(dirname "$0")/.." && pwd)"
binary="${VANTREL_BINARY:-$src/build/vantrel}"
[[ -x "$binary" ]] || { echo "no server binary at $binary (set VANTREL_BINARY)" >&2; exit 1; }
export BENCH_DATABASE=appdb_test_held_row
export MYSQL_PWD="${VANTREL_DB_PASSWORD:-}"
db_sql() {
  mariadb --no-defaults --protocol=TCP -h"${VANTREL_DB_HOST:-127.0.0.1}" -P"${VANTREL_DB_PORT:-3306}" \
    -u"${VANTREL_DB_USER:-root}" --batch --skip-column-names "$@"
}

root="$(mktemp -d /tmp/vt-held-XXXXXX)"
server_pid=""
finish() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  db_sql -e "DROP DATABASE IF EXISTS $BENCH_DATABASE" || true
  rm -rf "$root"
}
trap finish EXIT
trap 'exit 130' INT TERM

db_sql -e "DROP DATABASE IF EXISTS $BENCH_DATABASE; CREATE DATABASE $BENCH_DATABASE CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
db_sql "$BENCH_DATABASE" <"$src/install/database.sql"
# A member (2) signed in by token, the administrator's published item, the member's unfinished
# upload and open ticket.
db_sql "$BENCH_DATABASE" <<'SQL'
INSERT INTO vt_users (id, group_id, username, email, role, status, login_token, token_expire_at)
  VALUES (2, 2, 'member', 'member@example.test', 0, 1, SHA2('token2', 256), UNIX_TIMESTAMP() + 86400);
INSERT INTO vt_items (id, user_id, item_type, title, intro, status) VALUES (801, 1, 1, 'Live', 'i', 2);
INSERT INTO vt_item_files (id, user_id, kind, storage, bucket, object_key, original_filename, size_bytes, content_type,
  status) VALUES (901, 2, 'screenshot', 'r2', 'b', 'u/901.png', 'a.png', 10, 'image/png', 'pending');
INSERT INTO vt_tickets (id, ticket_no, user_id, title, content, status) VALUES (1, 'T1', 2, 't', 'c', 1);
SQL

bench_project_root "$root" "$src"
port="$(bench_free_port)"
bench_config "$root" "$port" "$BENCH_DATABASE" '{"name": "Held row"}'
bench_start_server "$root" "$binary" "$port"

python3 - "$base" "$rounds" <<'PY'
import http.client, os, subprocess, sys, time, urllib.parse

base, rounds = sys.argv[1], int(sys.argv[2])
url = urllib.parse.urlsplit(base)
member = "vt_uid=2; vt_uname=member; vt_token=token2; vt_locale=en"
client = ["mariadb", "--no-defaults", "--protocol=TCP", "-h" + os.environ.get("VANTREL_DB_HOST", "127.0.0.1"),
          "-P" + os.environ.get("VANTREL_DB_PORT", "3306"), "-u" + os.environ.get("VANTREL_DB_USER", "root"),
          "--batch", "--unbuffered", "--skip-column-names", os.environ["BENCH_DATABASE"]]
def row(select):
    return (f"START TRANSACTION; {select} FOR UPDATE;", "ROLLBACK;")


def named(lock):
    key = f"SHA1(CONCAT(DATABASE(), '/', '{lock}'))"  # the schema's lock, as db/named_lock.h names it
    return (f"SELECT GET_LOCK({key}, 0);", f"SELECT RELEASE_LOCK({key});")


# (what, method, path, content type, body of round n, (hold, release))
writes = [
    ("upload removal", "POST", "/api/upload/delete", "application/json", lambda n: '{"file_id": 901}',
     row("SELECT id FROM vt_item_files WHERE id = 901")),
    ("like", "POST", "/api/item/801/like", "application/json", lambda n: "",
     row("SELECT id FROM vt_items WHERE id = 801")),
    ("profile save", "POST", "/user/profile", "application/x-www-form-urlencoded",
     lambda n: "username=member&email=member%%40example.test&nickname=Name%d" % n,
     row("SELECT id FROM vt_users WHERE id = 2")),
    ("ticket reply", "POST", "/api/user/ticket/reply", "application/x-www-form-urlencoded",
     lambda n: "ticket_id=1&content=Any+news", row("SELECT id FROM vt_tickets WHERE id = 1")),
    ("new ticket", "POST", "/api/user/ticket/create", "application/x-www-form-urlencoded",
     lambda n: "category=technical&title=Broken&content=It+stopped+working", named("vt_ticket_create_2")),
]
print(f"{'write':<16} {'status':>6} {'Retry-After':>11} {'type':<10} {'seconds':>7}")
for what, method, path, kind, body, (hold, release) in writes:
    holder = subprocess.Popen(client, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        holder.stdin.write(f"{hold} SELECT 'held';\n")
        holder.stdin.flush()
        while holder.stdout.readline().strip() != "held":
            pass
        for n in range(1, rounds + 1):
            conn = http.client.HTTPConnection(url.hostname, url.port, timeout=120)
            started = time.monotonic()
            conn.request(method, path, body=body(n), headers={"Cookie": member, "Content-Type": kind})
            reply = conn.getresponse()
            reply.read()
            took = time.monotonic() - started
            shown = "JSON" if "json" in reply.getheader("Content-Type", "") else "page"
            print(f"{what:<16} {reply.status:>6} {reply.getheader('Retry-After') or '-':>11} {shown:<10} {took:>7.2f}")
            conn.close()
    finally:
        holder.stdin.write(release + "\n")
        holder.stdin.close()
        holder.wait(timeout=30)
PY
