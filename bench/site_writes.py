#!/usr/bin/python3
"""Writes through the site's own HTTP endpoints, for the load scripts beside this one.

    site_writes.py trickle BASE --admin-cookie C --member-cookie C [--member-cookie C ...]
                           --pending IDS --published IDS [--approvals 2] [--likes 5] [--toggles 0]
                           [--seconds 600] [--from 127.0.0.3]
    site_writes.py probe WRITE_BASE READ_BASE --admin-cookie C --pending IDS --titles FILE
                         [--rounds 5] [--pages /,/source] [--from 127.0.0.4]
    site_writes.py staleness WRITE_BASE --read BASE [--read BASE ...] --admin-cookie C --pending IDS
                             --titles FILE [--rounds 40] [--page /source] [--readers 4] [--watch 2]
                             [--from 127.0.0.4]
    site_writes.py marks WRITE_BASE READ_BASE --member-cookie C [--member-cookie C ...]
                         --published IDS [--rounds 20] [--writers 1] [--own-addresses]
                         [--from 127.0.0.4]
    site_writes.py replay WRITE_BASE READ_BASE --member-cookie C --published IDS [--connections 4]
                          [--seconds 20] [--from 127.0.0.5]

trickle: approvals (POST /admin/audit/{id}, as the administrator), likes (POST /api/item/{id}/like,
as members, taken in turn: the site lets one member like 30 times a minute) and recommendation toggles (POST /admin/items, each item switched on and back off)
at steady rates per second until SIGTERM or --seconds; prints what it sent and how each answered.
probe: approves one pending item through WRITE_BASE, then reads each page of READ_BASE every
20 ms until it shows the item's title; prints the seconds each took, at most 30 s a round.
staleness: approves one pending item through WRITE_BASE a round, while --readers threads per
READ_BASE read --page every 10 ms for --watch seconds after the approval's answer; a reply to a
request sent after that answer without the item's title is the old page, the first reply with it
the first fresh one. Prints per READ_BASE the latest old reply of each round (seconds after the
answer, 0 when none), their maximum, the rounds past 0.5 and 1 s and those in which an old page
answered a request sent after a fresh one had come; then the first fresh reply of each round, its
p50, p99 and maximum and the rounds past 1 s (the watch's end when none came).
marks: per round a member (taken in turn) likes an item (POST /api/item/{id}/like) through
WRITE_BASE and at once reads the item's page through READ_BASE carrying the writer's mark the like's
reply set (vt_fresh), as a browser would; prints how many pages showed the member's vote as the
like's reply gave it, and the origin the marks name (their text up to the first "-"). --writers N:
N writers at once, on connections of their own, each running --rounds rounds; --own-addresses:
writer N connects from 127.0.1.N, a client of its own.
replay: a signed-in client replaying its own real marks: it toggles a favourite through WRITE_BASE
(POST /api/item/favorite) as fast as the answers come, and asks / of READ_BASE on --connections
connections with the newest mark, for --seconds; prints its writes and its replays' latency.

IDS files hold one item id a line; --titles maps a pending id to its title ("ID<TAB>TITLE").
Only loopback addresses are accepted. --from is the loopback address the connections leave from:
the server caps the connections of one client address (loopback too), so the load tools each
take an address of their own (127.0.0.1 is wrk's) rather than competing for one share.
"""
import argparse
import http.client
import ipaddress
import json
import re
import signal
import sys
import threading
import time
import urllib.parse
from collections import Counter


def loopback(base):
    url = urllib.parse.urlsplit(base)
    if url.scheme != "http" or url.hostname not in ("127.0.0.1", "localhost", "::1"):
        sys.exit(f"{base}: only http on loopback")
    return url


class Site:
    """One keep-alive connection to a base address, reopened when the server closed it."""

    def __init__(self, base, source=None):
        self.url = loopback(base)
        self.origin = f"http://{self.url.netloc}"
        if source and not ipaddress.ip_address(source).is_loopback:
            sys.exit(f"--from {source}: only loopback addresses")
        self.source = (source, 0) if source else None
        self.conn = None

    def request(self, method, path, cookie="", form=None):
        status, _, data = self.exchange(method, path, cookie, form)
        return status, data

    def exchange(self, method, path, cookie="", form=None, json_body=None):
        """The reply's status, headers (an http.client.HTTPMessage, None on failure) and body."""
        headers = {"Origin": self.origin, "X-Requested-With": "XMLHttpRequest"}
        if cookie:
            headers["Cookie"] = cookie
        body = None
        if form is not None:
            body = urllib.parse.urlencode(form)
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        if json_body is not None:
            body = json_body
            headers["Content-Type"] = "application/json"
        for attempt in (1, 2):
            if self.conn is None:
                self.conn = http.client.HTTPConnection(self.url.hostname, self.url.port, timeout=30,
                                                       source_address=self.source)
            try:
                self.conn.request(method, path, body=body, headers=headers)
                res = self.conn.getresponse()
                data = res.read()
                return res.status, res.msg, data
            except (http.client.HTTPException, OSError):
                self.conn.close()
                self.conn = None
                if attempt == 2:
                    return 0, None, b""
        return 0, None, b""


def read_ids(path):
    with open(path) as f:
        return [int(line) for line in f if line.strip()]


def outcome(status, data):
    """The reply's status, and false in the JSON body when the site said it did not do it."""
    if status != 200:
        return str(status)
    try:
        return "200" if json.loads(data or b"{}").get("success", True) is not False else "200-refused"
    except ValueError:
        return "200"


def trickle(args):
    site = Site(args.base, args.source)
    pending = read_ids(args.pending)
    published = read_ids(args.published)
    streams = []  # (name, interval, next due, action)
    tally = Counter()

    def approve():
        if not pending:
            tally["approve:none-left"] += 1
            return
        item = pending.pop(0)
        tally["approve:" + outcome(*site.request("POST", f"/admin/audit/{item}", args.admin_cookie,
                                                 {"action": "approve"}))] += 1

    likes = iter(range(1 << 62))

    def like():
        n = next(likes)
        item = published[n % len(published)]
        member = args.member_cookie[n % len(args.member_cookie)]
        tally["like:" + outcome(*site.request("POST", f"/api/item/{item}/like", member, {}))] += 1

    toggles = iter(range(1 << 62))

    def toggle():
        # Each item twice in a row: on, then back off, so the catalogue ends as it began.
        n = next(toggles)
        item = published[(n // 2 * 7919) % len(published)]
        tally["toggle:" + outcome(*site.request("POST", "/admin/items", args.admin_cookie,
                                                {"_action": "toggle_rec", "id": str(item)}))] += 1

    now = time.monotonic()
    for name, rate, action in (("approve", args.approvals, approve), ("like", args.likes, like),
                               ("toggle", args.toggles, toggle)):
        if rate > 0:
            streams.append([1.0 / rate, now, action])
    stop = {"at": now + args.seconds}
    signal.signal(signal.SIGTERM, lambda *_: stop.update(at=0))
    signal.signal(signal.SIGINT, lambda *_: stop.update(at=0))
    while streams and time.monotonic() < stop["at"]:
        stream = min(streams, key=lambda s: s[1])
        wait = stream[1] - time.monotonic()
        if wait > 0:
            time.sleep(min(wait, 0.2))
            continue
        stream[2]()
        stream[1] += stream[0]
    print(" ".join(f"{key}={count}" for key, count in sorted(tally.items())) or "nothing sent", flush=True)


def probe(args):
    writer, reader = Site(args.write_base, args.source), Site(args.read_base, args.source)
    pending = read_ids(args.pending)
    titles = {}
    with open(args.titles) as f:
        for line in f:
            ident, _, title = line.rstrip("\n").partition("\t")
            if ident:
                titles[int(ident)] = title
    pages = [p for p in args.pages.split(",") if p]
    seen = {page: [] for page in pages}
    for item in pending[:args.rounds]:
        title = titles[item].encode()
        for page in pages:  # warm: the page is kept before the write
            reader.request("GET", page)
        status, data = writer.request("POST", f"/admin/audit/{item}", args.admin_cookie, {"action": "approve"})
        if outcome(status, data) != "200":
            print(f"approve {item}: {status}", file=sys.stderr)
            continue
        written = time.monotonic()
        waiting = set(pages)
        while waiting and time.monotonic() - written < 30:
            for page in list(waiting):
                status, data = reader.request("GET", page)
                if status == 200 and title in data:
                    seen[page].append(time.monotonic() - written)
                    waiting.discard(page)
            time.sleep(0.02)
        for page in waiting:
            seen[page].append(float("inf"))
        time.sleep(0.5)
    for page, times in seen.items():
        shown = sorted(times)
        text = " ".join("never" if t == float("inf") else f"{t:.2f}" for t in shown)
        median = shown[len(shown) // 2] if shown else float("nan")
        print(f"{page}\tmedian {median:.2f} s\tmax {max(shown, default=float('nan')):.2f} s\t({text})")


def staleness(args):
    writer = Site(args.write_base, args.source)
    pending = read_ids(args.pending)
    titles = {}
    with open(args.titles) as f:
        for line in f:
            ident, _, title = line.rstrip("\n").partition("\t")
            if ident:
                titles[int(ident)] = title
    readers = {base: [Site(base, args.source) for _ in range(args.readers)] for base in args.read}
    latest = {base: [] for base in args.read}
    first_fresh = {base: [] for base in args.read}
    older_after_newer = Counter()
    for item in pending[:args.rounds]:
        title = titles[item].encode()
        for sites in readers.values():  # warm: the page is kept before the write
            for site in sites:
                site.request("GET", args.page)
        status, data = writer.request("POST", f"/admin/audit/{item}", args.admin_cookie, {"action": "approve"})
        if outcome(status, data) != "200":
            print(f"approve {item}: {status}", file=sys.stderr)
            continue
        written = time.monotonic()
        replies = {base: [] for base in args.read}  # (sent, answered, fresh), seconds after the answer
        lock = threading.Lock()

        def read(base, site):
            while time.monotonic() - written < args.watch:
                sent = time.monotonic()
                status, data = site.request("GET", args.page)
                answered = time.monotonic() - written
                if status == 200 and sent >= written:
                    with lock:
                        replies[base].append((sent - written, answered, title in data))
                time.sleep(0.01)

        threads = [threading.Thread(target=read, args=(base, site)) for base, sites in readers.items() for site in sites]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for base in args.read:
            fresh = min((answered for _, answered, shown in replies[base] if shown), default=args.watch)
            latest[base].append(max((answered for _, answered, shown in replies[base] if not shown), default=0.0))
            first_fresh[base].append(fresh)
            # Asked for once the new page had been answered, and still given the old one.
            if any(not shown and sent > fresh for sent, _, shown in replies[base]):
                older_after_newer[base] += 1
    for base, times in latest.items():
        text = " ".join(f"{t:.2f}" for t in times)
        print(f"{base}\told page: max {max(times, default=float('nan')):.2f} s\tover 0.5 s: {sum(t > 0.5 for t in times)}"
              f"\tover 1 s: {sum(t > 1 for t in times)}\tasked after a fresh one: {older_after_newer[base]}"
              f"\tof {len(times)}\t({text})")
    for base, times in first_fresh.items():
        shown = sorted(times)
        text = " ".join(f"{t:.2f}" for t in times)
        print(f"{base}\tfirst fresh: p50 {percentile(shown, 50):.2f} s\tp99 {percentile(shown, 99):.2f} s"
              f"\tmax {max(shown, default=float('nan')):.2f} s\tover 1 s: {sum(t > 1 for t in times)}"
              f"\tof {len(times)}\t({text})")


def marks(args):
    published = read_ids(args.published)
    pressed = re.compile(rb'data-vote="like" aria-pressed="(true|false)"')
    seen, missed, failed, origins = Counter(), Counter(), Counter(), set()
    lock = threading.Lock()

    def write_and_read(writer_no):
        source = f"127.0.1.{writer_no + 1}" if args.own_addresses else args.source
        writer, reader = Site(args.write_base, source), Site(args.read_base, source)
        for n in range(writer_no, args.rounds * args.writers, args.writers):
            item = published[(n * 7919) % len(published)]
            member = args.member_cookie[n % len(args.member_cookie)]
            status, headers, data = writer.exchange("POST", f"/api/item/{item}/like", member, {})
            if outcome(status, data) != "200":
                with lock:
                    failed["like " + outcome(status, data)] += 1
                continue
            liked = json.loads(data).get("data", {}).get("liked")
            mark = next((c.split(";")[0] for c in headers.get_all("Set-Cookie", []) if c.startswith("vt_fresh=")),
                        "")
            if not mark:
                with lock:
                    failed["no mark set"] += 1
                continue
            path = f"/item/{item}"
            for _ in range(3):  # the page's address is its reference: follow the redirects
                status, headers, data = reader.exchange("GET", path, f"{member}; {mark}")
                if status not in (301, 302, 303, 307, 308):
                    break
                path = urllib.parse.urlsplit(headers["Location"]).path
            shown = pressed.search(data or b"")
            with lock:
                origins.add(mark[len("vt_fresh="):].split("-")[0])
                if status != 200 or not shown:
                    failed[f"page {status}"] += 1
                elif (shown.group(1) == b"true") == bool(liked):
                    seen[""] += 1
                else:
                    missed[""] += 1

    threads = [threading.Thread(target=write_and_read, args=(w,)) for w in range(args.writers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    total = args.rounds * args.writers
    print(f"saw their own change: {seen['']} of {total}\tmissed it: {missed['']}"
          + "".join(f"\t{what}: {count}" for what, count in sorted(failed.items())))
    print("marks' origin: " + (",".join(sorted(origins)) or "none"))


def replay(args):
    """A signed-in client replaying its own fresh marks: one thread writes through WRITE_BASE as
    fast as its answers come (a favourite toggled, each commit a new mark), --connections threads
    ask READ_BASE's / with the newest mark."""
    published = read_ids(args.published)
    writer = Site(args.write_base, args.source)
    state = {"mark": "", "writes": 0, "stop": time.monotonic() + args.seconds}
    lock = threading.Lock()
    latencies, statuses = [], Counter()

    def write():
        n = 0
        while time.monotonic() < state["stop"]:
            item = published[(n * 104729) % min(len(published), 50)]
            n += 1
            status, headers, data = writer.exchange("POST", "/api/item/favorite", args.member_cookie,
                                                    None, json.dumps({"item_id": item}))
            mark = next((c.split(";")[0] for c in (headers.get_all("Set-Cookie", []) if headers else [])
                         if c.startswith("vt_fresh=")), "")
            with lock:
                state["writes"] += 1
                if mark:
                    state["mark"] = mark
                statuses["write " + outcome(status, data)] += 1

    def ask():
        reader = Site(args.read_base, args.source)
        while time.monotonic() < state["stop"]:
            with lock:
                mark = state["mark"]
            if not mark:
                time.sleep(0.01)
                continue
            started = time.monotonic()
            status, _, _ = reader.exchange("GET", "/", f"{args.member_cookie}; {mark}")
            with lock:
                latencies.append(time.monotonic() - started)
                statuses[f"replay {status}"] += 1

    threads = [threading.Thread(target=write)] + [threading.Thread(target=ask) for _ in range(args.connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    latencies.sort()
    print(f"writes: {state['writes']}\treplays: {len(latencies)}, p50 {percentile(latencies, 50):.4f} s, "
          f"p99 {percentile(latencies, 99):.4f} s" + "".join(f"\t{k}: {v}" for k, v in sorted(statuses.items())))


def percentile(sorted_values, p):
    """The nearest-rank percentile."""
    if not sorted_values:
        return float("nan")
    return sorted_values[max(1, -(-len(sorted_values) * p // 100)) - 1]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="command", required=True)
    t = sub.add_parser("trickle")
    t.add_argument("base")
    t.add_argument("--admin-cookie", required=True)
    t.add_argument("--member-cookie", required=True, action="append")
    t.add_argument("--pending", required=True)
    t.add_argument("--published", required=True)
    t.add_argument("--approvals", type=float, default=2)
    t.add_argument("--likes", type=float, default=5)
    t.add_argument("--toggles", type=float, default=0)
    t.add_argument("--seconds", type=float, default=600)
    t.add_argument("--from", dest="source", help="loopback address to connect from")
    r = sub.add_parser("probe")
    r.add_argument("write_base")
    r.add_argument("read_base")
    r.add_argument("--admin-cookie", required=True)
    r.add_argument("--pending", required=True)
    r.add_argument("--titles", required=True)
    r.add_argument("--rounds", type=int, default=5)
    r.add_argument("--pages", default="/,/source")
    r.add_argument("--from", dest="source", help="loopback address to connect from")
    w = sub.add_parser("staleness")
    w.add_argument("write_base")
    w.add_argument("--read", required=True, action="append")
    w.add_argument("--admin-cookie", required=True)
    w.add_argument("--pending", required=True)
    w.add_argument("--titles", required=True)
    w.add_argument("--rounds", type=int, default=40)
    w.add_argument("--page", default="/source")
    w.add_argument("--readers", type=int, default=4)
    w.add_argument("--watch", type=float, default=2.0)
    w.add_argument("--from", dest="source", help="loopback address to connect from")
    m = sub.add_parser("marks")
    m.add_argument("write_base")
    m.add_argument("read_base")
    m.add_argument("--member-cookie", required=True, action="append")
    m.add_argument("--published", required=True)
    m.add_argument("--rounds", type=int, default=20)
    m.add_argument("--writers", type=int, default=1)
    m.add_argument("--own-addresses", action="store_true", help="writer N from 127.0.1.N, not --from")
    m.add_argument("--from", dest="source", help="loopback address to connect from")
    y = sub.add_parser("replay")
    y.add_argument("write_base")
    y.add_argument("read_base")
    y.add_argument("--member-cookie", required=True)
    y.add_argument("--published", required=True)
    y.add_argument("--connections", type=int, default=4)
    y.add_argument("--seconds", type=float, default=20)
    y.add_argument("--from", dest="source", help="loopback address to connect from")
    args = p.parse_args()
    {"trickle": trickle, "probe": probe, "staleness": staleness, "marks": marks,
     "replay": replay}[args.command](args)


if __name__ == "__main__":
    main()
