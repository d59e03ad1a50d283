#!/usr/bin/env python3
"""Fails when a source file includes a header of a library its own library does not link.

Every library sees the whole of src/ as its include root, so the compiler alone would accept a
feature including another feature, or core reaching up into services. The libraries and their
dependencies are read from the top-level CMakeLists.txt (the vantrel_library lines), so this
check follows the build instead of keeping a second copy of the layering.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
LIBRARY_LINE = re.compile(r"^\s*vantrel_library\(\s*(\S+)\s+(\S+)((?:\s+[^)\s]+)*)\s*\)", re.M)
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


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
        mine = owner(relative, folders)
        if mine is None:
            continue  # main.cpp links the whole application
        for included in INCLUDE_LINE.findall(source.read_text(errors="replace")):
            theirs = owner("src/" + included, folders)
            if theirs is None or theirs == mine or theirs in allowed[mine]:
                continue
            problems.append(f"{relative}: includes \"{included}\" of {theirs}, which {mine} does not link")
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} include(s) cross the library boundaries in CMakeLists.txt")
        return 1
    print(f"layer boundaries hold ({len(libraries)} libraries)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
