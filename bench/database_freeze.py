#!/usr/bin/python3
"""The load and the freeze of bench/database_freeze.sh.

    database_freeze.py --freeze S --mysql-pid PID --item ID --member-cookie C --likes-out FILE BASE...

Per BASE (a server process) 16 clients, each one request after another on a connection of its
own, through a mix: `/`, `/source`, `/source?q=<a word read nowhere yet>`, `/tag/go`, the item's
page, `/user/items` signed in (C), and a like of the item by a guest of its own (X-Forwarded-For,
from 127.0.0.2, the servers' trusted proxy). After 3 s the database server (PID) is sent SIGSTOP,
S seconds later SIGCONT, and the load goes on 10 s more. Prints per phase (before, frozen: sent
while the database was stopped, after: sent after SIGCONT) and status the count, the Retry-After
values and the longest wait; the requests without a reply; the recovery. Writes each like's guest
and status to FILE.
"""
import argparse
import http.client
import itertools
import os
import re
import secrets
import signal
import threading
import time
import urllib.parse

CLIENTS = 16
WARM = 3.0
AFTER = 10.0
REPLY_WAIT = 120.0
BOUND = 20.0


def send(base, method, path, headers=None, body=None, source="127.0.0.1"):
    url = urllib.parse.urlsplit(base)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=REPLY_WAIT, source_address=(source, 0))
    try:
        conn.request(method, path, body=body, headers=headers or {})
        reply = conn.getresponse()
        data = reply.read()
        return reply.status, reply.getheader("Retry-After") or "-", data
    except (OSError, http.client.HTTPException):
        return 0, "-", b""
    finally:
        conn.close()


def item_page(base, item):
    status, _, body = send(base, "GET", f"/item/{item}")
    found = re.search(rb'<link rel="canonical" href="[a-z]+://[^/"]*(/[^"]*)"', body)
    return found.group(1).decode() if status == 200 and found else f"/item/{item}"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--freeze", type=float, required=True)
    p.add_argument("--mysql-pid", type=int, required=True)
    p.add_argument("--item", type=int, required=True)
    p.add_argument("--member-cookie", required=True)
    p.add_argument("--likes-out", required=True)
    p.add_argument("--round", type=int, default=1)
    p.add_argument("bases", nargs="+")
    args = p.parse_args()

    page = item_page(args.bases[0], args.item)
    guests = itertools.count(1)
    words = itertools.count(1)
    run = secrets.token_hex(3)
    anonymous = {"Cookie": "vt_locale=en"}
    member = {"Cookie": args.member_cookie}
    like = {"X-Requested-With": "XMLHttpRequest", "Content-Type": "application/json", **anonymous}

    def request(kind, base):
        if kind == "like":
            n = next(guests)
            guest = f"10.{args.round}.{n // 250}.{n % 250 + 1}"
            status, retry, _ = send(base, "POST", f"/api/item/{args.item}/like", {**like, "X-Forwarded-For": guest},
                                    body="", source="127.0.0.2")
            return status, retry, guest
        path = {"home": "/", "browse": "/source", "keyword": f"/source?q=w{run}x{next(words)}", "tag": "/tag/go",
                "item": page, "member": "/user/items"}[kind]
        status, retry, _ = send(base, "GET", path, member if kind == "member" else anonymous)
        return status, retry, ""

    kinds = ["home", "browse", "keyword", "tag", "item", "member", "like"]
    results = []  # (kind, sent, done, status, retry_after, guest)
    lock = threading.Lock()
    stop_at = [float("inf")]

    def client(base, offset):
        for i in itertools.count(offset):
            sent = time.monotonic()
            if sent >= stop_at[0]:
                return
            kind = kinds[i % len(kinds)]
            status, retry, guest = request(kind, base)
            with lock:
                results.append((kind, sent, time.monotonic(), status, retry, guest))

    threads = [threading.Thread(target=client, args=(base, c), daemon=True)
               for base in args.bases for c in range(CLIENTS)]
    for t in threads:
        t.start()
    time.sleep(WARM)
    stopped = time.monotonic()
    os.kill(args.mysql_pid, signal.SIGSTOP)
    try:
        time.sleep(args.freeze)
    finally:
        os.kill(args.mysql_pid, signal.SIGCONT)
    resumed = time.monotonic()
    stop_at[0] = resumed + AFTER
    for t in threads:
        t.join()

    def phase(sent):
        return "before" if sent < stopped else "frozen" if sent < resumed else "after"

    print(f"{'phase':<7} {'status':>6} {'count':>6} {'Retry-After':<12} {'longest_s':>9}")
    groups = {}
    for kind, sent, done, status, retry, _ in results:
        groups.setdefault((phase(sent), status), []).append((done - sent, retry))
    order = {"before": 0, "frozen": 1, "after": 2}
    for (ph, status), waits in sorted(groups.items(), key=lambda g: (order[g[0][0]], g[0][1])):
        retries = ",".join(sorted({r for _, r in waits}))
        print(f"{ph:<7} {status:>6} {len(waits):>6} {retries:<12} {max(w for w, _ in waits):>9.2f}")
    unanswered = sum(1 for r in results if r[3] == 0)
    late = sum(1 for r in results if r[2] - r[1] > BOUND)
    print(f"requests: {len(results)}; without a reply: {unanswered}; answered after more than {BOUND:.0f} s: {late}")
    longest = max((r[2] - r[1] for r in results if phase(r[1]) != "before"), default=0.0)
    print(f"longest wait of a request sent during or after the freeze: {longest:.2f} s")
    failing_after = [r[1] - resumed for r in results if r[1] >= resumed and r[3] != 200]
    first_ok = min((r[2] - resumed for r in results if r[2] >= resumed and r[3] == 200 and r[0] in ("keyword", "like")),
                   default=float("nan"))
    print(f"recovery: last request sent after SIGCONT and not answered 200 was sent "
          f"{max(failing_after, default=0.0):.2f} s after it ({len(failing_after)} such); "
          f"first database read or write answered 200 {first_ok:.2f} s after it")
    with open(args.likes_out, "w") as out:
        for kind, _, _, status, _, guest in results:
            if kind == "like":
                out.write(f"{guest} {status}\n")


if __name__ == "__main__":
    main()
