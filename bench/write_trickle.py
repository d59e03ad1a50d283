#!/usr/bin/env python3
"""A trickle of back-office writes against a running server, with its resident memory sampled.

    bench/write_trickle.py BASE_URL DATABASE SERVER_PID [--writes N] [--rate PER_SECOND]

Signs an administrator in (a user row with a login token, made with the mariadb client), adds N
pending items, then at RATE writes a second alternates an approval of one of them with a
recommendation toggle of a published item, the way the back office does them (POST /admin/audit/ID,
POST /admin/items), and prints the server's RSS every 10 seconds and at the end. Connection
settings for the client: VANTREL_DB_HOST, _PORT, _USER, _PASSWORD. Run it beside
bench/load_pages.sh (or any read load) to see reads and writes together.
"""
import argparse
import hashlib
import os
import random
import secrets
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request


def sql(database, statement):
    env = dict(os.environ, MYSQL_PWD=os.environ.get("VANTREL_DB_PASSWORD", ""))
    out = subprocess.run(
        ["mariadb", "--no-defaults", "--protocol=TCP", f"--host={os.environ.get('VANTREL_DB_HOST', '127.0.0.1')}",
         f"--port={os.environ.get('VANTREL_DB_PORT', '3306')}", f"--user={os.environ.get('VANTREL_DB_USER', 'root')}",
         "--batch", "--skip-column-names", database, "-e", statement],
        env=env, check=True, capture_output=True, text=True)
    return out.stdout.strip()


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def post(base, path, form, cookie):
    req = urllib.request.Request(base + path, data=urllib.parse.urlencode(form).encode(), method="POST",
                                 headers={"Content-Type": "application/x-www-form-urlencoded", "Cookie": cookie})
    try:
        with urllib.request.urlopen(req) as res:
            return res.status
    except urllib.error.HTTPError as e:
        return e.code


def main():
    p = argparse.ArgumentParser()
    p.add_argument("base")
    p.add_argument("database")
    p.add_argument("pid", type=int)
    p.add_argument("--writes", type=int, default=1000)
    p.add_argument("--rate", type=float, default=4.0)
    a = p.parse_args()

    now = int(time.time())
    name = f"trickle_{secrets.token_hex(4)}"
    token = secrets.token_urlsafe(32)
    digest = hashlib.sha256(token.encode()).hexdigest()
    sql(a.database, "INSERT INTO vt_users (group_id, username, email, role, status, login_token, token_expire_at, "
        f"reg_time, created_at, updated_at) VALUES (1, '{name}', '{name}@example.test', 1, 1, '{digest}', "
        f"{now + 86400}, {now}, {now}, {now})")
    uid = sql(a.database, f"SELECT id FROM vt_users WHERE username = '{name}'")
    cookie = f"vt_token={token}; vt_uid={uid}; vt_uname={name}"

    approvals = a.writes // 2 + 1
    sql(a.database, "INSERT INTO vt_items (user_id, item_type, title, intro, main_lang_id, status, created_at, "
        f"updated_at) SELECT {uid}, 1 + seq % 2, CONCAT('Trickle ', seq), 'written by the trickle', 1 + seq % 5, 1, "
        f"{now}, {now} FROM seq_1_to_{approvals}")
    pending = [int(x) for x in sql(a.database, f"SELECT id FROM vt_items WHERE user_id = {uid} AND status = 1").split()]
    published = [int(x) for x in sql(a.database, "SELECT id FROM vt_items WHERE status = 2 ORDER BY id LIMIT 2000").split()]

    print(f"start: RSS {rss_mib(a.pid):.0f} MiB, {len(pending)} pending items, {a.writes} writes at {a.rate}/s",
          flush=True)
    started = last = time.time()
    failures = 0
    for n in range(a.writes):
        if n % 2 == 0 and pending:
            status = post(a.base, f"/admin/audit/{pending.pop()}", {"action": "approve"}, cookie)
        else:
            status = post(a.base, "/admin/items", {"_action": "toggle_rec", "id": random.choice(published)}, cookie)
        failures += status >= 400
        if time.time() - last >= 10:
            last = time.time()
            print(f"{n + 1:5d} writes, {last - started:6.0f} s: RSS {rss_mib(a.pid):.0f} MiB", flush=True)
        time.sleep(max(0.0, started + (n + 1) / a.rate - time.time()))
    print(f"end: {a.writes} writes ({failures} refused) in {time.time() - started:.0f} s, RSS {rss_mib(a.pid):.0f} MiB",
          flush=True)


if __name__ == "__main__":
    sys.exit(main())
