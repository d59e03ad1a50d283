#!/usr/bin/python3
"""A flood of likes on one item beside a signed-in page, for bench/held_lock_flood.sh.

    held_lock_flood.py BASE --item ID --likes N --member-cookie C [--from 127.0.0.2]
                       [--page-from 127.0.0.4] [--page /user/items] [--stop-pid PID --stop-after S]
                       [--wait 120]

Opens N connections from --from at once, each sending one POST /api/item/ID/like as a guest of
its own (X-Forwarded-For 10.R.x.y, R drawn per run: the server believes --from as its proxy, so
each like counts as one client against the connection cap and the rate windows), and meanwhile
loads --page as the member, one request after another, from --page-from, until every like is
answered. With --stop-pid, that
process is sent SIGTERM --stop-after seconds after the last like was sent.

Prints, per reply status and message of the likes, the count, how many said `Connection: close` (the likes ask
to keep their connections) and had `Retry-After`, and the longest wait (status 0: the connection ended without a reply; -1: no reply
within --wait seconds); then the page's count per status, median and longest wait.
"""
import argparse
import asyncio
import ipaddress
import json
import os
import random
import signal
import statistics
import sys
import threading
import time
import http.client
import urllib.parse
from collections import defaultdict


def loopback_base(base):
    url = urllib.parse.urlsplit(base)
    if url.scheme != "http" or url.hostname not in ("127.0.0.1", "localhost"):
        sys.exit(f"{base}: only http on loopback")
    return url.hostname, url.port


def loopback_address(text):
    if not ipaddress.ip_address(text).is_loopback:
        sys.exit(f"{text}: only loopback addresses")
    return text


# A guest address likes an item once: each run takes its guests from a 10.R.0.0/16 of its own.
GUEST_NETWORK = random.randrange(256)


def guest_address(i):
    return f"10.{GUEST_NETWORK}.{(i >> 8) & 255}.{i & 255}"


def what(body):
    """The start of the reply's message (of its body when it is no JSON): which refusal it was."""
    text = body.decode("utf-8", "replace").strip()
    try:
        text = str(json.loads(text).get("message", text))
    except (ValueError, AttributeError):
        pass
    return text[:40]


async def one_like(host, port, source, item, i, wait, sent):
    request = (f"POST /api/item/{item}/like HTTP/1.1\r\nHost: {host}:{port}\r\n"
               f"X-Forwarded-For: {guest_address(i + 1)}\r\nX-Requested-With: XMLHttpRequest\r\n"
               "Content-Length: 0\r\n\r\n").encode()
    started = time.monotonic()
    writer = None
    try:
        reader, writer = await asyncio.open_connection(host, port, local_addr=(source, 0))
        writer.write(request)
        await writer.drain()
        sent()
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), wait)
        elapsed = time.monotonic() - started
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        fields = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                fields[name.strip().lower()] = value.strip()
        body = await asyncio.wait_for(reader.readexactly(int(fields.get("content-length", "0"))), wait)
        return status, elapsed, fields.get("connection", "").lower() == "close", "retry-after" in fields, what(body)
    except asyncio.TimeoutError:
        sent()
        return -1, time.monotonic() - started, False, False, ""
    except (asyncio.IncompleteReadError, ConnectionError, OSError):
        sent()
        return 0, time.monotonic() - started, False, False, ""
    finally:
        if writer is not None:
            writer.close()


def load_page(host, port, source, path, cookie, done, results):
    conn = None
    while not done.is_set():
        if conn is None:
            conn = http.client.HTTPConnection(host, port, timeout=120, source_address=(source, 0))
        started = time.monotonic()
        try:
            conn.request("GET", path, headers={"Cookie": cookie})
            res = conn.getresponse()
            res.read()
            results.append((res.status, time.monotonic() - started))
            if res.getheader("Connection", "").lower() == "close":
                conn.close()
                conn = None
        except (http.client.HTTPException, OSError):
            results.append((0, time.monotonic() - started))
            conn.close()
            conn = None
            if done.wait(0.2):
                break


async def flood(args, host, port):
    remaining = [args.likes]
    all_sent = asyncio.Event()

    def sent():
        remaining[0] -= 1
        if remaining[0] == 0:
            all_sent.set()

    async def stop_later():
        await all_sent.wait()
        await asyncio.sleep(args.stop_after)
        os.kill(args.stop_pid, signal.SIGTERM)
        print(f"# SIGTERM sent {args.stop_after} s after the last like", flush=True)

    stopper = asyncio.ensure_future(stop_later()) if args.stop_pid else None
    likes = [one_like(host, port, args.source, args.item, i, args.wait, sent) for i in range(args.likes)]
    results = await asyncio.gather(*likes)
    if stopper:
        await stopper
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("base")
    parser.add_argument("--item", type=int, required=True)
    parser.add_argument("--likes", type=int, default=1400)
    parser.add_argument("--member-cookie", required=True)
    parser.add_argument("--from", dest="source", type=loopback_address, default="127.0.0.2")
    parser.add_argument("--page-from", type=loopback_address, default="127.0.0.4")
    parser.add_argument("--page", default="/user/items")
    parser.add_argument("--stop-pid", type=int)
    parser.add_argument("--stop-after", type=float, default=3)
    parser.add_argument("--wait", type=float, default=120)
    args = parser.parse_args()
    if not 0 < args.likes < 65536:
        sys.exit("--likes: 1 to 65,535 (one guest address each)")
    host, port = loopback_base(args.base)

    done = threading.Event()
    pages = []
    loader = threading.Thread(target=load_page,
                              args=(host, port, args.page_from, args.page, args.member_cookie, done, pages))
    loader.start()
    started = time.monotonic()
    results = asyncio.run(flood(args, host, port))
    done.set()
    loader.join()

    by_reply = defaultdict(list)
    for status, elapsed, close, retry, message in results:
        by_reply[(status, message)].append((elapsed, close, retry))
    print(f"# {args.likes} likes answered within {time.monotonic() - started:.1f} s")
    print("likes: status count close retry_after longest_s message")
    for status, message in sorted(by_reply):
        rows = by_reply[(status, message)]
        print(f"  {status} {len(rows)} {sum(1 for r in rows if r[1])} {sum(1 for r in rows if r[2])} "
              f"{max(r[0] for r in rows):.2f} {message!r}")
    print(f"page {args.page}: status count median_s longest_s")
    page_status = defaultdict(list)
    for status, elapsed in pages:
        page_status[status].append(elapsed)
    for status in sorted(page_status):
        waits = page_status[status]
        print(f"  {status} {len(waits)} {statistics.median(waits):.3f} {max(waits):.2f}")


if __name__ == "__main__":
    main()
