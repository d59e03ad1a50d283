#!/usr/bin/env bash
# What renewing a kept page costs after one approval, against a real server, per catalogue size:
#
#   bench/renewal_cost.sh [ITEMS ...]        (default: 5000 50000)
#
# For each size the database appdb_test_bench is seeded afresh (bench/seed_catalogue.py --fresh)
# and a server started on it. Each round reads /source and the most commented item's page as a
# visitor (both kept), approves one pending item as the administrator, then reads both pages
# again as a visitor: each of those requests renews its page (a round begins with an approval and
# a renewal of its own, so that the kept values were read in the round). Printed per page: the MariaDB
# server's statements (Questions) and rows read (Rows_read) over the renewing request, with the
# background's share (the change feed's rounds, measured idle) and the counters' own read taken
# off, and the request's time. Two kinds of rounds: the kept values young (read just before the approval), and aged (the
# approval comes past their 15 s bound, so their full re-read is due). An aged round also prints
# what the server read after the requests answered, until it went quiet: the re-reads run off the
# readers' path.
#
# The counters are the MariaDB server's: run it on a server of its own (scripts/services/mariadb.sh
# start DIR PORT). Connection settings: VANTREL_DB_HOST, _PORT, _USER, _PASSWORD; the binary:
# VANTREL_BINARY or build/vantrel. The server started here is stopped and the database dropped
# however the script ends.
set -euo pipefail
sizes=("$@")
((${#sizes[@]})) || sizes=(5000 50000)
for size in "${sizes[@]}"; do
  if ! [[ "$size" =~ ^[0-9]+$ ]] || ((size < 100)); then
    echo "usage: $0 [ITEMS (100 or more) ...]" >&2
    exit 2
  fi
done
# shellcheck source=serve_lib.sh
source "$(dirname "$0")/serve_lib.sh"
src="$(cd "$(dirname "$0")/.." && pwd)"
binary="${VANTREL_BINARY:-$src/build/vantrel}"
[[ -x "$binary" ]] || { echo "no server binary at $binary (set VANTREL_BINARY)" >&2; exit 1; }
database=appdb_test_bench
export MYSQL_PWD="${VANTREL_DB_PASSWORD:-}"
db_sql() {
  mariadb --no-defaults --protocol=TCP -h"${VANTREL_DB_HOST:-127.0.0.1}" -P"${VANTREL_DB_PORT:-3306}" \
    -u"${VANTREL_DB_USER:-root}" --batch --skip-column-names "$@"
}

root=""
server_pid=""
stop_server() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
  [[ -z "$root" ]] || rm -rf "$root"
  root=""
}
finish() {
  stop_server
  db_sql -e "DROP DATABASE IF EXISTS $database" || true
}
trap finish EXIT
trap 'exit 130' INT TERM

echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
for size in "${sizes[@]}"; do
  python3 "$src/bench/seed_catalogue.py" --database "$database" --items "$size" --fresh >/dev/null
  token="$(python3 -c 'import base64, os; print(base64.urlsafe_b64encode(os.urandom(32)).decode().rstrip("=") + "=")')"
  db_sql "$database" -e "UPDATE vt_users SET login_token = SHA2('$token', 256), token_expire_at = UNIX_TIMESTAMP() + 86400
    WHERE username = 'bench_admin'"
  admin_id="$(db_sql "$database" -e "SELECT id FROM vt_users WHERE username = 'bench_admin'")"
  root="$(mktemp -d /tmp/vt-renewal-XXXXXX)"
  bench_project_root "$root" "$src"
  port="$(bench_free_port)"
  bench_config "$root" "$port" "$database" '{"name": "Renewal cost"}'
  bench_start_server "$root" "$binary" "$port"
  echo "# $size items: $(db_sql "$database" -e 'SELECT SUM(status = 2), SUM(status = 1) FROM vt_items' |
    awk '{print $1 " published, " $2 " pending"}')"
  python3 - "$base" "$database" "vt_token=$token; vt_uid=$admin_id; vt_uname=bench_admin" <<'PY'
import http.client, os, re, subprocess, sys, time, urllib.parse

base, database, admin_cookie = sys.argv[1:]
url = urllib.parse.urlsplit(base)
ROUNDS = 3


def status(*names):
    out = subprocess.run(
        ["mariadb", "--no-defaults", "--protocol=TCP", "-h", os.environ.get("VANTREL_DB_HOST", "127.0.0.1"),
         "-P", os.environ.get("VANTREL_DB_PORT", "3306"), "-u", os.environ.get("VANTREL_DB_USER", "root"),
         "--batch", "--skip-column-names", "-e",
         "SHOW GLOBAL STATUS WHERE Variable_name IN (" + ",".join(f"'{n}'" for n in names) + ")"],
        check=True, capture_output=True, text=True).stdout.split()
    values = dict(zip(out[::2], map(int, out[1::2])))
    return [values[n] for n in names]


def counters():
    """Statements and rows read so far (the read itself counts among them: see `own`)."""
    return status("Questions", "Rows_read")


def sql(query):
    return subprocess.run(
        ["mariadb", "--no-defaults", "--protocol=TCP", "-h", os.environ.get("VANTREL_DB_HOST", "127.0.0.1"),
         "-P", os.environ.get("VANTREL_DB_PORT", "3306"), "-u", os.environ.get("VANTREL_DB_USER", "root"),
         "--batch", "--skip-column-names", database, "-e", query],
        check=True, capture_output=True, text=True).stdout.split()


def send(method, path, cookie="", form=None):
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=120)
    headers = {"Origin": base, "X-Requested-With": "XMLHttpRequest"}
    if cookie:
        headers["Cookie"] = cookie
    body = None
    if form is not None:
        body = urllib.parse.urlencode(form)
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    started = time.monotonic()
    conn.request(method, path, body=body, headers=headers)
    res = conn.getresponse()
    data = res.read()
    conn.close()
    return res.status, data, time.monotonic() - started


def quiet(most=60):
    """Waits until the database has run under 10 statements in a second (its idle rounds)."""
    until = time.monotonic() + most
    while time.monotonic() < until:
        before = counters()[0]
        time.sleep(1)
        if counters()[0] - before < 12:
            return
    sys.exit("the database did not go quiet")


def between(before, after, took):
    """What the server did between two reads of the counters, the background's share taken off."""
    return [max(a - b - o - i * took, 0) for a, b, o, i in zip(after, before, own, idle)]


def idle_rate():
    before, started = counters(), time.monotonic()
    time.sleep(3)
    after, took = counters(), time.monotonic() - started
    return [(a - b - o) / took for a, b, o in zip(after, before, own)]


heavy = sql("SELECT c.item_id FROM vt_item_comments c JOIN vt_items i ON i.id = c.item_id AND i.status = 2 "
            "GROUP BY c.item_id ORDER BY COUNT(*) DESC LIMIT 1")[0]
_, page, _ = send("GET", f"/item/{heavy}")
found = re.search(rb'<link rel="canonical" href="[^"]*//[^/]*(/[^"]*)"', page)
item_page = found.group(1).decode() if found else f"/item/{heavy}"
pages = ["/source", item_page]
pending = [int(i) for i in sql("SELECT id FROM vt_items WHERE status = 1 ORDER BY id LIMIT 40")]
for path in pages:
    assert send("GET", path)[0] == 200, path
quiet(300)  # the start-up's archive sweep goes over every archive
first = counters()
own = [b - a for a, b in zip(first, counters())]
idle = idle_rate()
print(f"# idle: {idle[0]:.1f} statements, {idle[1]:.0f} rows read a second (the change feed), taken off")
print("| values | page | statements | rows read | ms |")
print("|---|---|---:|---:|---:|")


def approve():
    item = pending.pop(0)
    code, data, _ = send("POST", f"/admin/audit/{item}", admin_cookie, {"action": "approve"})
    if code != 200 or b'"success":false' in data:
        sys.exit(f"approve {item}: {code} {data[:200]!r}")


def renewal_round(label, aged):
    # A kept page served whole leaves the values it was built from alone: a renewal first, so that
    # they are read (or re-read, when aged) now, and young when the measured approval comes.
    approve()
    for path in pages:
        send("GET", path)
    quiet()
    if aged:
        time.sleep(16)  # past the kept values' 15 s bound
    approve()
    for path in pages:
        before = counters()
        code, _, took = send("GET", path)
        after = counters()
        if code != 200:
            sys.exit(f"{path}: {code}")
        statements, rows = between(before, after, took)
        print(f"| {label} | `{path}` | {statements:.0f} | {rows:.0f} | {took * 1000:.1f} |")
    if aged:
        before, started = counters(), time.monotonic()
        quiet()
        after, took = counters(), time.monotonic() - started
        statements, rows = between(before, after, took)
        print(f"| {label} | (after the replies, until quiet) | {statements:.0f} | {rows:.0f} | |")


for _ in range(ROUNDS):
    renewal_round("young", aged=False)
for _ in range(ROUNDS):
    renewal_round("aged", aged=True)
PY
  stop_server
done
