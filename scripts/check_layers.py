#!/usr/bin/env python3
"""Fails when a source file includes a header of a library its own library does not link, or when
statement text appears outside the stores and the database layer.

The build already refuses such an include (each library's include root holds only the folders it
links; check_include_roots.py checks that); this names the offending file, also for headers that
no source compiles yet. The libraries and their dependencies are read from the top-level
CMakeLists.txt (the vantrel_library lines), so this check follows the build instead of keeping a
second copy of the layering.

Statement text lives only in src/stores, src/db and the migrations: a string literal anywhere else
that holds a statement keyword or a "column = ?" comparison fails the check, comments aside.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
LIBRARY_LINE = re.compile(r"^\s*vantrel_library\(\s*(\S+)\s+(\S+)((?:\s+[^)\s]+)*)\s*\)", re.M)
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SQL_HOMES = ("src/stores/", "src/db/")
# Keywords in capitals only, so that interface texts ("Select a file") pass.
SQL_TEXT = re.compile(
    r"\b(?:SELECT|INSERT\s+(?:IGNORE\s+)?INTO|UPDATE\s+\w+\s+SET|DELETE\s+FROM|REPLACE\s+INTO|JOIN|WHERE"
    r"|ORDER\s+BY|GROUP\s+BY|(?:CREATE|ALTER|DROP|TRUNCATE)\s+TABLE)\b|\w\s*(?:=|<>|>=|<=)\s*\?|\bIN\s*\(\s*\?")
# Files that keep statement text outside the stores, and why.
SQL_ALLOWED = {
    # The install wizard imports the install script and drops the site's tables on one connection
    # with foreign-key checks off: schema management, like the migrations, not a store's reads.
    "src/setup/schema_import.cpp",
}
RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^(\s]*)\(')


def string_literals(text):
    """(line, contents) of each string literal, comments and character literals skipped."""
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c in "uULR" and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")) and RAW_STRING.match(text, i):
            start = RAW_STRING.match(text, i)
            close = ")" + start.group(1) + '"'
            end = text.find(close, start.end())
            end = n if end < 0 else end
            yield line, text[start.end():end]
            line += text.count("\n", i, end)
            i = end + len(close)
        elif c in "\"'":
            end = i + 1
            while end < n and text[end] not in (c, "\n"):
                end += 2 if text[end] == "\\" else 1
            if c == '"':
                yield line, text[i + 1:end]
            i = end + 1
        else:
            i += 1


def sql_outside_stores(relative, text):
    if relative.startswith(SQL_HOMES) or relative in SQL_ALLOWED:
        return []
    return [f"{relative}:{line}: statement text outside the stores: \"{literal[:80]}\""
            for line, literal in string_literals(text) if SQL_TEXT.search(literal)]


def read_libraries():
    text = (ROOT / "CMakeLists.txt").read_text()
    libraries = {}
    for name, folder, deps in LIBRARY_LINE.findall(text):
        libraries[name] = (folder.rstrip("/") + "/", [d for d in deps.split() if "::" not in d and "$" not in d])
    return libraries


def closure(libraries):
    seen = {}

    def visit(name):
        if name in seen:
            return seen[name]
        below = set()
        for dep in libraries.get(name, ("", []))[1]:
            if dep in libraries:
                below.add(dep)
                below |= visit(dep)
        seen[name] = below
        return below

    for name in libraries:
        visit(name)
    return seen


def owner(path, folders):
    # The library whose folder is the longest prefix of the path.
    best = None
    for name, folder in folders.items():
        if path.startswith(folder) and (best is None or len(folder) > len(folders[best])):
            best = name
    return best


def main():
    libraries = read_libraries()
    folders = {name: folder for name, (folder, _) in libraries.items()}
    allowed = closure(libraries)
    problems = []
    for source in sorted((ROOT / "src").rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        relative = source.relative_to(ROOT).as_posix()
        text = source.read_text(errors="replace")
        problems += sql_outside_stores(relative, text)
        mine = owner(relative, folders)
        if mine is None:
            continue  # main.cpp links the whole application
        for included in INCLUDE_LINE.findall(text):
            theirs = owner("src/" + included, folders)
            if theirs is None or theirs == mine or theirs in allowed[mine]:
                continue
            problems.append(f"{relative}: includes \"{included}\" of {theirs}, which {mine} does not link")
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} problem(s): includes across the library boundaries in CMakeLists.txt or "
              "statement text outside src/stores and src/db")
        return 1
    print(f"layer boundaries hold ({len(libraries)} libraries), statement text only in the stores")
    return 0


if __name__ == "__main__":
    sys.exit(main())
