#!/usr/bin/env bash
# The statements the rate windows and the password throttle cost, against a real server:
#
#   bench/limit_statements.sh [ROUNDS]
#
# For each kind of request (a warm anonymous page, a new captcha, an accepted report, a report
# refused as a duplicate, a report over its window, a right and a wrong sign-in) it sends ROUNDS
# requests (2 to 15, default 10) one after the other and prints the MariaDB server's statements
# per request (its Questions counter: run it on a server of its own, as scripts/services/mariadb.sh
# starts one) and the mean time of a request. Any binary can be measured (VANTREL_BINARY), so
# that a build before a change gives the figures to compare with.
#
# Connection settings: VANTREL_DB_HOST, _PORT, _USER, _PASSWORD. The database
# appdb_test_limit_statements is made afresh and dropped after; the server started here is stopped
# however the script ends.
set -euo pipefail
rounds="${1:-10}"
if ! [[ "$rounds" =~ ^[0-9]+$ ]] || ((rounds < 2 || rounds > 15)); then
  echo "usage: $0 [ROUNDS: 2 to 15]" >&2
  exit 2
fi
# shellcheck source=serve_lib.sh
source "$(dirname "$0")/serve_lib.sh"
src="$(cd "$(dirname "$0")/.." && pwd)"
binary="${VANTREL_BINARY:-$src/build/vantrel}"
[[ -x "$binary" ]] || { echo "no server binary at $binary (set VANTREL_BINARY)" >&2; exit 1; }
export BENCH_DATABASE=appdb_test_limit_statements
export MYSQL_PWD="${VANTREL_DB_PASSWORD:-}"
db_sql() {
  mariadb --no-defaults --protocol=TCP -h"${VANTREL_DB_HOST:-127.0.0.1}" -P"${VANTREL_DB_PORT:-3306}" \
    -u"${VANTREL_DB_USER:-root}" --batch --skip-column-names "$@"
}

root="$(mktemp -d /tmp/vt-limits-XXXXXX)"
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
# Members m1 ... signed in by token (its SHA-256 is stored) with one password, and published items.
hash="$(python3 -W ignore -c 'import crypt; print(crypt.crypt("Right-password-1", crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1024)))')"
{
  for ((i = 1; i <= 2 * rounds + 1; i++)); do
    echo "INSERT INTO vt_users (id, group_id, username, email, role, status, password, login_token, token_expire_at)
      VALUES ($i, 2, 'm$i', 'm$i@example.test', 0, 1, '$hash', SHA2('token$i', 256), UNIX_TIMESTAMP() + 86400);"
  done
  for ((i = 1; i <= rounds + 5; i++)); do
    echo "INSERT INTO vt_items (id, user_id, item_type, title, intro, status) VALUES ($i, 1, 1, 'Item $i', 'i', 2);"
  done
} | db_sql "$BENCH_DATABASE"

bench_project_root "$root" "$src"
port="$(bench_free_port)"
bench_config "$root" "$port" "$BENCH_DATABASE" '{"name": "Limits", "captcha_answer_log": true}'
bench_start_server "$root" "$binary" "$port"

python3 - "$base" "$root/server.log" "$rounds" <<'PY'
import base64, hashlib, http.client, json, os, re, subprocess, sys, time, urllib.parse

base, log, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
url = urllib.parse.urlsplit(base)
report = '{"reason": "spam"}'


def cookie(member):
    return f"vt_uid={member}; vt_uname=m{member}; vt_token=token{member}; vt_locale=en"


def questions():
    out = subprocess.run(
        ["mariadb", "--no-defaults", "--protocol=TCP", "-h", os.environ.get("VANTREL_DB_HOST", "127.0.0.1"),
         "-P", os.environ.get("VANTREL_DB_PORT", "3306"), "-u", os.environ.get("VANTREL_DB_USER", "root"),
         "--batch", "--skip-column-names", "-e", "SHOW GLOBAL STATUS LIKE 'Questions'"],
        check=True, capture_output=True, text=True).stdout.split()
    return int(out[1])


def send(method, path, body=None, cookies="", kind="application/x-www-form-urlencoded"):
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    headers = {"Cookie": cookies} if cookies else {}
    if body is not None:
        headers["Content-Type"] = kind
    conn.request(method, path, body=body, headers=headers)
    res = conn.getresponse()
    res.read()
    conn.close()
    return res.status


def sign_in(member, password):
    """A sign-in form with a solved captcha (fetched before the measurement starts)."""
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    conn.request("GET", "/api/captcha/new")
    reply = json.loads(conn.getresponse().read())["data"]
    conn.close()
    digest = hashlib.sha256(base64.b64decode(reply["image"].split(",", 1)[1])).hexdigest()
    for _ in range(250):
        found = re.search(rf"\[captcha\] png={digest} answer=([0-9A-Z]+)", open(log).read())
        if found:
            break
        time.sleep(0.02)
    else:
        sys.exit("no captcha answer in the server's log")
    form = urllib.parse.urlencode({"username": f"m{member}", "password": password, "_ajax": "1",
                                   "captcha_key": reply["key"], "captcha": found.group(1)})
    return lambda: send("POST", "/login", form)


def background_rate():
    """Statements a second while no request is sent (the change feed's rounds), to take off."""
    before, started = questions(), time.monotonic()
    time.sleep(3)
    after, took = questions(), time.monotonic() - started
    return (after - before - 1) / took


def measure(name, requests, expect):
    before, started = questions(), time.monotonic()
    statuses = [request() for request in requests]
    took, after = time.monotonic() - started, questions()
    # The second read counts itself; the background's share of the time is taken off.
    per = max(after - before - 1 - idle * took, 0) / len(requests)
    shown = str(expect) if all(s == expect for s in statuses) else "mixed: " + ",".join(map(str, statuses))
    print(f"| {name} | {len(requests)} | {shown} | {per:.2f} | {took / len(requests) * 1000:.1f} |")


for _ in range(3):
    send("GET", "/")
idle = background_rate()
print(f"# background: {idle:.2f} statements a second, taken off each figure")
# The member whose window is used up: five reports in ten minutes.
full = 2 * rounds + 1
for item in range(1, 6):
    send("POST", f"/api/item/{item}/report", report, cookie(full), "application/json")
print("| request | n | status | statements per request | ms per request |")
print("|---|---:|---:|---:|---:|")
measure("warm anonymous `/`", [lambda: send("GET", "/")] * rounds, 200)
measure("new captcha", [lambda: send("GET", "/api/captcha/new")] * rounds, 200)
measure("report, accepted (one member each)",
        [lambda m=m: send("POST", "/api/item/1/report", report, cookie(m), "application/json")
         for m in range(1, rounds + 1)], 200)
measure("report, refused: already open",
        [lambda m=m: send("POST", "/api/item/1/report", report, cookie(m), "application/json")
         for m in range(1, rounds + 1)], 409)
measure("report, over the window",
        [lambda i=i: send("POST", f"/api/item/{6 + i}/report", report, cookie(full), "application/json")
         for i in range(rounds)], 429)
# Right sign-ins first: they give the address's run its checks back, wrong ones keep them.
measure("sign-in, right password", [sign_in(m, "Right-password-1") for m in range(1, rounds + 1)], 200)
measure("sign-in, wrong password", [sign_in(m, "wrong") for m in range(rounds + 1, 2 * rounds + 1)], 200)
PY
