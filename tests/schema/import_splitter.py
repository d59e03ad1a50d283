#!/usr/bin/python3
"""Splits a schema script the way the install wizard's importer does.

The importer is not the mysql client: comments are stripped byte by byte,
statements end at ';' outside quotes, line breaks and runs of spaces are
collapsed (inside literals too), and statements run grouped by kind.
Re-implemented here so the schema script is tested against those rules.

Usage:
  import_splitter.py SCRIPT            statements in run order as client input,
                                       each ended by a "$$" delimiter line
  import_splitter.py --tables SCRIPT   table names of the CREATE TABLE
                                       statements, as the importer reads them
  import_splitter.py --self-test       checks the rules on small scripts
"""

import sys

DELIMITER = "$$"


def finish(raw):
    stmt = raw.strip()
    if not stmt:
        return ""
    stmt = stmt.replace("\r\n", " ").replace("\n", " ").replace("\r", " ")
    while "  " in stmt:
        stmt = stmt.replace("  ", " ")
    return stmt.strip()


def split_statements(script):
    out = []
    cur = []
    in_line = in_block = False
    quote = None
    i, n = 0, len(script)

    def flush():
        stmt = finish("".join(cur))
        if stmt:
            out.append(stmt)
        cur.clear()

    while i < n:
        c = script[i]
        nxt = script[i + 1] if i + 1 < n else None
        if quote is None and not in_line and not in_block and nxt is not None and c + nxt == "/*":
            in_block = True
            i += 2
            continue
        if in_block:
            if nxt is not None and c + nxt == "*/":
                in_block = False
                i += 2
            else:
                i += 1
            continue
        if quote is None and not in_line and nxt is not None and c + nxt == "--":
            in_line = True
            i += 1
            continue
        if in_line:
            if c == "\n":
                in_line = False
            i += 1
            continue
        if quote is None and c in "'\"`":
            cur.append(c)
            quote = c
            i += 1
            continue
        if quote is not None and c == quote:
            cur.append(c)
            if not (i > 0 and script[i - 1] == "\\"):
                quote = None
            i += 1
            continue
        if quote is None and c == ";":
            flush()
            i += 1
            continue
        cur.append(c)
        i += 1
    flush()
    return out


def kind(stmt):
    low = stmt.lower()
    if low.startswith("create table"):
        return 0
    if low.startswith("create index") or low.startswith("create unique index"):
        return 1
    if low.startswith("insert"):
        return 3
    return 2


def ordered(statements):
    kept = [s.strip() for s in statements]
    kept = [s for s in kept if s and not s.startswith("--") and not s.startswith("/*")]
    return sorted(kept, key=kind)  # sorted() is stable: script order within a kind


def table_name_of_create(stmt):
    low = stmt.lower()
    pos = low.find("table")
    if pos < 0:
        return ""
    rest = stmt[pos + len("table"):].strip()
    if rest.lower().startswith("if not exists"):
        rest = rest[len("if not exists"):].strip()
    if rest.startswith("`"):
        end = rest.find("`", 1)
        return rest[1:end] if end >= 0 else ""
    cut = len(rest)
    for sep in (" ", "("):
        p = rest.find(sep)
        if 0 <= p < cut:
            cut = p
    return rest[:cut].strip().strip("`'\"")


def self_test():
    cases = [
        ("a;b", ["a", "b"]),
        ("x 'a;b' y;z", ["x 'a;b' y", "z"]),
        ("x 'it\\'s;' y", ["x 'it\\'s;' y"]),
        ("x '--no' '/*no*/'", ["x '--no' '/*no*/'"]),
        ("a-- c 'q\nb", ["ab"]),
        ("a -- c\nb", ["a b"]),
        ("a/*c*/b", ["ab"]),
        ("x 'l1\r\nl2   l3'", ["x 'l1 l2 l3'"]),
        ("   \n-- only\n/* c */", []),
        ("x 'open; rest", ["x 'open; rest"]),
        ("# not a comment;", ["# not a comment"]),
    ]
    failures = 0
    for script, want in cases:
        got = split_statements(script)
        if got != want:
            print(f"split {script!r}: got {got!r}, want {want!r}", file=sys.stderr)
            failures += 1
    got = ordered(["INSERT INTO t VALUES (1)", "SET NAMES utf8mb4", "CREATE INDEX i ON t (a)",
                   "CREATE TABLE t (a INT)", "create unique index j on t (a)", "CREATE TABLE u (a INT)"])
    want = ["CREATE TABLE t (a INT)", "CREATE TABLE u (a INT)", "CREATE INDEX i ON t (a)",
            "create unique index j on t (a)", "SET NAMES utf8mb4", "INSERT INTO t VALUES (1)"]
    if got != want:
        print(f"order: got {got!r}", file=sys.stderr)
        failures += 1
    for stmt, want in [("CREATE TABLE `vt_a` (x INT)", "vt_a"),
                       ("CREATE TABLE IF NOT EXISTS vt_b(x INT)", "vt_b"),
                       ("create table 'vt_c' (x INT)", "vt_c")]:
        if table_name_of_create(stmt) != want:
            print(f"name of {stmt!r}: got {table_name_of_create(stmt)!r}", file=sys.stderr)
            failures += 1
    return failures == 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    if len(argv) == 3 and argv[1] == "--tables":
        script = open(argv[2], encoding="utf-8", newline="").read()
        for stmt in ordered(split_statements(script)):
            if kind(stmt) == 0:
                print(table_name_of_create(stmt))
        return 0
    if len(argv) == 2:
        script = open(argv[1], encoding="utf-8", newline="").read()
        statements = ordered(split_statements(script))
        if not statements:
            print("no statements found", file=sys.stderr)
            return 1
        # The client must receive each statement whole, exactly as split.
        sys.stdout.write(f"DELIMITER {DELIMITER}\n")
        for stmt in statements:
            if DELIMITER in stmt:
                print(f"statement contains the delimiter {DELIMITER}: {stmt[:100]}", file=sys.stderr)
                return 1
            sys.stdout.write(stmt + "\n" + DELIMITER + "\n")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
