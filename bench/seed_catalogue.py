#!/usr/bin/python3
"""Fills a database with a large public catalogue for load tests of the site's pages.

    bench/seed_catalogue.py --database vantrel_bench [--items 50000] [--fresh]

Connection settings come from VANTREL_DB_HOST, _PORT, _USER and _PASSWORD (the password goes to
the mariadb client through MYSQL_PWD, never the command line); flags override host, port and
user. --fresh drops and creates the database and imports install/database.sql first. Without it
the catalogue tables (items, their files, tags, categories, databases, download rows, comments),
the articles, the private messages and the bench users are emptied and filled again. Data is
generated from fixed random seeds.

Besides the items: 300 published articles (the newest with 30 comments), one published item with 30
more comments, a member (bench_user_1) with 20 message threads, and an administrator (bench_admin).
Neither account has a password or a live login: bench/load_pages.sh gives them a login token of its
own per run.
"""
import argparse
import os
import random
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BATCH = 1000
BASE_TIME = 1_600_000_000
WORDS = ("admin blog cms shop forum wiki chat crm erp mall api cloud image video music map mail "
         "task note form chart queue cache auth pay game school hotel clinic store ticket news "
         "book photo music radar lens pulse orbit forge nexus vault delta prism").split()
TAG_WORDS = ("go rust php java python vue react laravel spring django flask gin redis mysql docker "
             "k8s nginx linux windows android ios wechat mini-program uniapp electron tauri "
             "ai llm ocr pdf excel markdown editor crawler ssr seo oauth jwt websocket grpc").split()
CATALOGUE_TABLES = ("vt_items", "vt_item_files", "vt_item_screenshots", "vt_item_download_rows",
                    "vt_item_categories", "vt_item_databases", "vt_item_tags", "vt_tags",
                    "vt_item_tag_rel", "vt_item_comments", "vt_articles", "vt_article_tag_rel",
                    "vt_article_comments", "vt_user_pm_threads", "vt_user_pm_messages", "vt_user_pm_reads")
ARTICLES = 300
HEAVY_COMMENTS = 30
MESSAGE_THREADS = 20


def sql_string(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def sql_value(v):
    if v is None:
        return "NULL"
    if isinstance(v, str):
        return sql_string(v)
    return str(int(v))


class Client:
    def __init__(self, args):
        self.base = ["mariadb", "--no-defaults", "--protocol=TCP", f"--host={args.host}", f"--port={args.port}",
                     f"--user={args.user}", "--batch", "--skip-column-names"]
        self.env = {**os.environ, "MYSQL_PWD": args.password}

    def run(self, sql, database=None, stdin=None):
        cmd = self.base + ([database] if database else []) + (["-e", sql] if sql else [])
        res = subprocess.run(cmd, env=self.env, input=stdin, capture_output=True, text=True)
        if res.returncode != 0:
            sys.exit(f"mariadb failed: {res.stderr.strip()}")
        return res.stdout

    def ids(self, database, sql):
        return [int(x) for x in self.run(sql, database).split()]


class Writer:
    """Collects rows per table and writes them as multi-row INSERT statements."""

    def __init__(self):
        self.parts = ["SET NAMES utf8mb4;", "SET autocommit=0, unique_checks=0, foreign_key_checks=0;"]
        self.pending = {}
        self.rows = 0

    def add(self, table, columns, values):
        key = (table, columns)
        batch = self.pending.setdefault(key, [])
        batch.append("(" + ",".join(sql_value(v) for v in values) + ")")
        self.rows += 1
        if len(batch) >= BATCH:
            self.flush(key)

    def flush(self, key):
        batch = self.pending.pop(key, [])
        if batch:
            table, columns = key
            self.parts.append(f"INSERT INTO {table} ({columns}) VALUES " + ",".join(batch) + ";")

    def text(self):
        for key in list(self.pending):
            self.flush(key)
        return "\n".join(self.parts + ["COMMIT;"]) + "\n"


def zipf_pick(rng, items, s=1.1):
    weights = [1 / (rank + 1) ** s for rank in range(len(items))]
    return lambda k: rng.choices(items, weights=weights, k=k)


def generate(args, cats, langs, dbs):
    rng = random.Random(20261118)
    w = Writer()
    users = args.users
    for uid in range(1, users + 1):
        w.add("vt_users", "id, group_id, username, email, nickname, status, reg_time, created_at, updated_at",
              (uid, 2, f"bench_user_{uid}", f"bench_user_{uid}@example.test", f"Bench {uid}", 1,
               BASE_TIME + uid, BASE_TIME + uid, BASE_TIME + uid))

    tag_pool = [f"{a}" for a in TAG_WORDS] + [f"{a}-{b}" for a in TAG_WORDS[:12] for b in WORDS[:30]]
    pick_tags = zipf_pick(rng, tag_pool)
    tag_ids = {key: i + 1 for i, key in enumerate(tag_pool)}
    for key, tid in tag_ids.items():
        w.add("vt_tags", "id, name, tag_key, status, created_at", (tid, key.capitalize(), key, 1, BASE_TIME))

    file_id = 0
    published_ids = []
    for item in range(1, args.items + 1):
        published = rng.random() < 0.97
        if published:
            published_ids.append(item)
        item_type = 1 if rng.random() < 0.6 else 2
        words = rng.sample(WORDS, 2)
        title = f"{words[0].capitalize()} {words[1]} {('system' if item_type == 1 else 'tool')} {item}"
        intro = (f"**{title}** is a {rng.choice(WORDS)} project for {rng.choice(WORDS)} teams. "
                 + " ".join(rng.choices(WORDS, k=40)) + ".")
        paid = rng.random() < 0.1
        pub_at = BASE_TIME + item * 60 + rng.randrange(60) if published else 0
        cover = None
        if rng.random() < 0.5:
            file_id += 1
            cover = file_id
            w.add("vt_item_files", "id, item_id, user_id, kind, object_key, size_bytes, content_type, status, created_at",
                  (file_id, item, 1 + item % users, "cover", f"covers/{item}.webp", 40000, "image/webp", "ready", pub_at))
        w.add("vt_items",
              "id, user_id, item_type, code_kind, title, version, author, main_lang_id, license_type, intro, "
              "access_mode, price_cents, like_count, dislike_count, download_count, status, is_recommend, "
              "published_at, cover_file_id, created_at, updated_at",
              (item, 1 + item % users, item_type, rng.choice((1, 2)) if item_type == 1 else None, title,
               f"{rng.randrange(1, 6)}.{rng.randrange(10)}", f"Author {item % 97}",
               rng.choice(langs) if langs and rng.random() < 0.9 else 0, rng.randrange(6), intro,
               1 if paid else 0, rng.randrange(100, 99900) if paid else 0, int(rng.paretovariate(1.5)) - 1,
               rng.randrange(3), int(rng.paretovariate(1.2) * 10), 2 if published else 1,
               1 if rng.random() < 0.05 else 0, pub_at, cover, pub_at or BASE_TIME, pub_at or BASE_TIME))
        for cat in rng.sample(cats, k=min(len(cats), rng.choice((1, 1, 2)))):
            w.add("vt_item_categories", "item_id, category_id", (item, cat))
        for db in rng.sample(dbs, k=min(len(dbs), rng.choice((0, 1, 1, 2)))):
            w.add("vt_item_databases", "item_id, database_id", (item, db))
        for key in sorted(set(pick_tags(rng.randrange(6)))):
            w.add("vt_item_tags", "item_id, tag, tag_key", (item, key.capitalize(), key))
            w.add("vt_item_tag_rel", "item_id, tag_id, tag", (item, tag_ids[key], key.capitalize()))
        for order in range(rng.randrange(4)):
            file_id += 1
            w.add("vt_item_files", "id, item_id, user_id, kind, object_key, size_bytes, content_type, status, created_at",
                  (file_id, item, 1 + item % users, "screenshot", f"shots/{item}-{order}.webp", 80000, "image/webp",
                   "ready", pub_at))
            w.add("vt_item_screenshots", "item_id, file_id, sort_order, created_at", (item, file_id, order, pub_at))
        for order in range(rng.choice((1, 1, 2))):
            file_id += 1
            w.add("vt_item_files", "id, item_id, user_id, kind, object_key, size_bytes, content_type, status, created_at",
                  (file_id, item, 1 + item % users, "archive", f"archives/{item}-{order}.zip", 2_000_000,
                   "application/zip", "ready", pub_at))
            w.add("vt_item_download_rows", "item_id, sort_order, file_id, mirror_url, button_label",
                  (item, order, file_id, None, f"Download {order + 1}"))
        for c in range(rng.randrange(5)):
            w.add("vt_item_comments", "item_id, user_id, content, status, created_at, updated_at",
                  (item, rng.randrange(1, users + 1), f"Comment {c} on {title}: " + " ".join(rng.choices(WORDS, k=12)),
                   1, pub_at + c * 3600, pub_at + c * 3600))
    add_page_fixtures(w, users, published_ids, tag_ids)
    return w


def add_page_fixtures(w, users, published_ids, tag_ids):
    """The articles, the heavily commented item, the member's threads and the administrator.

    Drawn from a random stream of their own, so the items stay what earlier runs measured."""
    rng = random.Random(20261215)
    admin_id = users + 1
    w.add("vt_users", "id, group_id, username, email, nickname, role, status, reg_time, created_at, updated_at",
          (admin_id, 2, "bench_admin", "bench_admin@example.test", "Bench admin", 1, 1, BASE_TIME, BASE_TIME,
           BASE_TIME))
    tags = list(tag_ids.values())[:40]
    for article in range(1, ARTICLES + 1):
        at = BASE_TIME + article * 3600
        title = f"{' '.join(rng.sample(WORDS, 3)).capitalize()} notes {article}"
        sections = []
        for n in range(6):
            words = " ".join(rng.choices(WORDS, k=60))
            sections.append((f"## Section {n + 1}\n\n{words}. **{rng.choice(WORDS)}** and `{rng.choice(WORDS)}`.\n\n"
                             f"- {rng.choice(WORDS)}\n- {rng.choice(WORDS)}\n", f"<h2>Section {n + 1}</h2><p>{words}. "
                             f"<strong>x</strong></p><ul><li>a</li><li>b</li></ul>"))
        w.add("vt_articles", "id, user_id, title, summary, content_format, content_raw, content_html, status, "
              "is_recommend, view_count, like_count, published_at, created_at, updated_at",
              (article, rng.randrange(1, users + 1), title, " ".join(rng.choices(WORDS, k=25)), 2,
               "".join(md for md, _ in sections), "".join(html for _, html in sections), 2,
               1 if rng.random() < 0.1 else 0, rng.randrange(1000), rng.randrange(50), at, at, at))
        for tag in rng.sample(tags, k=rng.randrange(1, 4)):
            w.add("vt_article_tag_rel", "article_id, tag_id", (article, tag))
    heavy = published_ids[len(published_ids) // 2]
    for c in range(HEAVY_COMMENTS):
        at = BASE_TIME + 86400 * 400 + c * 600
        w.add("vt_item_comments", "item_id, user_id, content, status, created_at, updated_at",
              (heavy, rng.randrange(1, users + 1), f"Comment {c}: " + " ".join(rng.choices(WORDS, k=30)), 1, at, at))
    # The newest article (the first /articles lists) as many comments as the heavy item, from a
    # stream of their own.
    comments_rng = random.Random(20261216)
    for c in range(HEAVY_COMMENTS):
        at = BASE_TIME + ARTICLES * 3600 + 600 + c * 600
        w.add("vt_article_comments", "article_id, user_id, content, status, created_at, updated_at",
              (ARTICLES, comments_rng.randrange(1, users + 1),
               f"Comment {c}: " + " ".join(comments_rng.choices(WORDS, k=30)), 1, at, at))
    member = 1
    message_id = 0
    for thread in range(1, MESSAGE_THREADS + 1):
        other = member + thread
        at = BASE_TIME + 86400 * 500 + thread * 3600
        w.add("vt_user_pm_threads", "id, user_small, user_large, last_message_at, created_at",
              (thread, min(member, other), max(member, other), at + 120, at))
        for n in range(3):
            message_id += 1
            w.add("vt_user_pm_messages", "id, thread_id, sender_id, body, created_at",
                  (message_id, thread, member if n % 2 else other, " ".join(rng.choices(WORDS, k=15)), at + n * 60))
        w.add("vt_user_pm_reads", "thread_id, user_id, last_read_message_id", (thread, other, message_id))


def main():
    env = os.environ
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--database", required=True)
    p.add_argument("--items", type=int, default=50000)
    p.add_argument("--users", type=int, default=2000)
    p.add_argument("--fresh", action="store_true", help="drop, create and import the install schema first")
    p.add_argument("--host", default=env.get("VANTREL_DB_HOST", "127.0.0.1"))
    p.add_argument("--port", default=env.get("VANTREL_DB_PORT", "3306"))
    p.add_argument("--user", default=env.get("VANTREL_DB_USER", "root"))
    args = p.parse_args()
    args.password = env.get("VANTREL_DB_PASSWORD", "")
    if not args.database.replace("_", "").isalnum():
        sys.exit("--database: letters, digits and _ only")
    if args.items < 1 or args.users < 1:
        sys.exit("--items and --users must be positive")

    client = Client(args)
    started = time.time()
    if args.fresh:
        client.run(f"DROP DATABASE IF EXISTS `{args.database}`; CREATE DATABASE `{args.database}` "
                   "CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")
        client.run(None, args.database, (ROOT / "install" / "database.sql").read_text())
    else:
        client.run("; ".join(f"TRUNCATE TABLE {t}" for t in CATALOGUE_TABLES) +
                   "; DELETE FROM vt_users WHERE username LIKE 'bench\\_user\\_%' OR username = 'bench_admin'", args.database)
    cats = client.ids(args.database, "SELECT id FROM vt_dict_categories WHERE status = 1")
    langs = client.ids(args.database, "SELECT id FROM vt_dict_code_langs WHERE status = 1")
    dbs = client.ids(args.database, "SELECT id FROM vt_dict_databases WHERE status = 1")
    if not cats:
        sys.exit("no shown categories: import install/database.sql first (--fresh)")

    writer = generate(args, cats, langs, dbs)
    client.run(None, args.database, writer.text())
    client.run("ANALYZE TABLE " + ", ".join(CATALOGUE_TABLES), args.database)
    published = client.run("SELECT COUNT(*) FROM vt_items WHERE status = 2", args.database).strip()
    print(f"seeded {args.items} items ({published} published), {writer.rows} rows in {time.time() - started:.1f}s")


if __name__ == "__main__":
    main()
