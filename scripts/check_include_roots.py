#!/usr/bin/env python3
"""Fails when a library's compiler can find the headers of a library it does not link, or cannot find
those of one it links.

Usage: check_include_roots.py SOURCE_DIR BUILD_DIR

The build gives each target an include root of its own instead of src/. This asks the compiler
itself, with the include options a source of each library is really compiled with (from the build's
compile_commands.json), which library folders it can reach (__has_include on one header of each),
and compares that with the layering read from the vantrel_library lines by check_layers.py. Were a
library to see all of src/ again, its forbidden folders would show up as reachable here.
"""
import json
import pathlib
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

SEARCH_OPTIONS = ("-I", "-isystem", "-iquote", "-idirafter")


def search_arguments(command):
    """The compiler and its header search options, from one compile command."""
    words = shlex.split(command)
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


def probe_source(headers):
    """A translation unit naming each library whose probe header the compiler finds."""
    return "".join(f'#if __has_include("{header}")\nreachable {name}\n#endif\n' for name, header in headers.items())


def main():
    root, build = (pathlib.Path(arg).resolve() for arg in sys.argv[1:3])
    check_layers.ROOT = root
    libraries = check_layers.read_libraries()
    folders = {name: folder for name, (folder, _) in libraries.items()}
    allowed = check_layers.closure(libraries)
    headers = {}
    for name, folder in folders.items():
        found = sorted(p for p in (root / folder).rglob("*.h")
                       if check_layers.owner(p.relative_to(root).as_posix(), folders) == name)
        if found:
            headers[name] = found[0].relative_to(root / "src").as_posix()
    commands = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        path = pathlib.Path(entry["file"])
        if not path.is_relative_to(root):
            continue
        name = check_layers.owner(path.relative_to(root).as_posix(), folders)
        if name and name not in commands:
            commands[name] = entry
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        probe = pathlib.Path(tmp) / "probe.cpp"
        probe.write_text(probe_source(headers))
        for name in sorted(commands):
            entry = commands[name]
            run = subprocess.run(search_arguments(entry["command"]) + ["-E", "-P", str(probe)],
                                 cwd=entry["directory"], capture_output=True, text=True)
            if run.returncode != 0:
                problems.append(f"{name}: the probe did not preprocess:\n{run.stderr}")
                continue
            reachable = {line.split()[1] for line in run.stdout.splitlines() if line.startswith("reachable ")}
            expected = ({name} | allowed[name]) & headers.keys()
            problems += [f"{name} can include headers of {other}, which it does not link"
                         for other in sorted(reachable - expected)]
            problems += [f"{name} links {other} but cannot include its headers" for other in sorted(expected - reachable)]
    if not commands:  # a layer without sources compiles nothing, but none at all means a wrong build
        problems.append(f"no compile command of a library in {build}/compile_commands.json")
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} problem(s): the include roots do not follow the links in CMakeLists.txt")
        return 1
    print(f"each of {len(commands)} libraries reaches the headers of the libraries it links and no others")
    return 0


if __name__ == "__main__":
    sys.exit(main())
