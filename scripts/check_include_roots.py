#!/usr/bin/env python3
"""Fails when a target's compiler can find the headers of a library the target does not link, or
cannot find those of one it links.

Usage: check_include_roots.py SOURCE_DIR BUILD_DIR

The build gives each target that compiles sources (library, test binary, tool, benchmark, fuzz
target, the server) an include root of its own instead of src/. This asks the compiler itself, with
the include options a source of each target is really compiled with (from the build's
compile_commands.json), which library folders it can reach (__has_include on one header of each),
and compares that with what the target links, directly or below. The links are those the configure
step recorded in include-roots.json (each target's library folder and the project's libraries it
links directly); the closure is taken here, apart from the one that made the roots. Were a target
to see all of src/ again, or its root to hold a folder it does not link, the extra folders would
show up as reachable here.
"""
import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

SEARCH_OPTIONS = ("-I", "-isystem", "-iquote", "-idirafter")
OBJECT_DIR = re.compile(r"CMakeFiles/([^/]+)\.dir/")


def search_arguments(words):
    """The compiler and its header search options, from one compile command."""
    if pathlib.Path(words[0]).name == "ccache":
        words = words[1:]
    kept, i = [words[0]], 1
    while i < len(words):
        word = words[i]
        if word in SEARCH_OPTIONS:
            kept += words[i:i + 2]
            i += 2
            continue
        if word.startswith(SEARCH_OPTIONS) or word.startswith("-std="):
            kept.append(word)
        i += 1
    return kept


def target_of(words):
    """The target a compile command belongs to, from its object's path (CMakeFiles/<target>.dir/)."""
    if "-o" not in words[:-1]:
        return None
    found = OBJECT_DIR.search(words[words.index("-o") + 1])
    return found.group(1) if found else None


def probe_source(headers):
    """A translation unit naming each library whose probe header the compiler finds."""
    return "".join(f'#if __has_include("{header}")\nreachable {name}\n#endif\n' for name, header in headers.items())


def main():
    root, build = (pathlib.Path(arg).resolve() for arg in sys.argv[1:3])
    links = json.loads((build / "include-roots.json").read_text())
    folders = {name: f"src/{entry['folder']}/" for name, entry in links.items() if entry["folder"]}
    allowed = check_layers.closure({name: (entry["folder"], entry["links"]) for name, entry in links.items()})
    headers = {}
    for name, folder in folders.items():
        found = sorted(p for p in (root / folder).rglob("*.h")
                       if check_layers.owner(p.relative_to(root).as_posix(), folders) == name)
        if found:
            headers[name] = found[0].relative_to(root / "src").as_posix()
    commands = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        words = shlex.split(entry["command"])
        target = target_of(words)
        if target and target not in commands:
            commands[target] = (words, entry["directory"])
    problems = [f"{target} compiles sources but has no include root" for target in sorted(commands.keys() - links.keys())]
    with tempfile.TemporaryDirectory() as tmp:
        probe = pathlib.Path(tmp) / "probe.cpp"
        probe.write_text(probe_source(headers))

        def reach(target):
            words, directory = commands[target]
            return subprocess.run(search_arguments(words) + ["-E", "-P", str(probe)],
                                  cwd=directory, capture_output=True, text=True)

        targets = sorted(commands.keys() & links.keys())
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            runs = dict(zip(targets, pool.map(reach, targets)))
    for target, run in runs.items():
        if run.returncode != 0:
            problems.append(f"{target}: the probe did not preprocess:\n{run.stderr}")
            continue
        reachable = {line.split()[1] for line in run.stdout.splitlines() if line.startswith("reachable ")}
        expected = ({target} | allowed[target]) & headers.keys()
        problems += [f"{target} can include headers of {other}, which it does not link"
                     for other in sorted(reachable - expected)]
        problems += [f"{target} links {other} but cannot include its headers" for other in sorted(expected - reachable)]
    if not commands:
        problems.append(f"no compile command of a target in {build}/compile_commands.json")
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} problem(s): the include roots do not follow the targets' links")
        return 1
    print(f"each of {len(runs)} targets reaches the headers of the libraries it links and no others")
    return 0


if __name__ == "__main__":
    sys.exit(main())
