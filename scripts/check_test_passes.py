#!/usr/bin/env python3
"""Fails unless every ctest entry the builds declare ran in exactly one of their test runs.

usage: check_test_passes.py BUILD_DIR...

CI runs its tests in two passes (.ci/run), each in a build of its own that declares its own entries
(the plain build no unit tests, the sanitizer build all of them) and each selecting its share by
label (tests/CMakeLists.txt). Declared: the union of what `ctest --show-only=json-v1` lists in each
build. Run: the entries of the last scripts/test run in each build (test-results/ctest.xml). An
entry declared in any build must have run in exactly one of them: in none, no pass selected it (a
label missing where it was declared); in two, both did.
"""
import collections
import json
import pathlib
import subprocess
import sys
import xml.etree.ElementTree as ET


def declared(build):
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
    return {test["name"] for test in json.loads(listing.stdout).get("tests", [])}


def ran(build):
    junit = pathlib.Path(build) / "test-results" / "ctest.xml"
    if not junit.is_file():
        return None
    return [case.get("name") for case in ET.parse(junit).getroot().iter("testcase")]


def problems(builds):
    found = []
    every = set()
    runs = collections.defaultdict(list)
    for build in builds:
        every |= declared(build)
        names = ran(build)
        if names is None:
            found.append(f"{build}: no test run recorded (test-results/ctest.xml)")
            continue
        for name in names:
            runs[name].append(build)
    for name in sorted(every):
        if not runs[name]:
            found.append(f"{name}: declared, but ran in no pass (no pass selects it: a label missing where it is declared?)")
        elif len(runs[name]) > 1:
            found.append(f"{name}: ran in more than one pass ({', '.join(runs[name])})")
    found += [f"{name}: ran, but no build declares it" for name in sorted(set(runs) - every)]
    return found, len(every)


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    found, count = problems(sys.argv[1:])
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} ctest entr{'y' if len(found) == 1 else 'ies'} not run exactly once across "
              f"{', '.join(sys.argv[1:])}")
        return 1
    print(f"each of the {count} declared ctest entries ran in exactly one of {', '.join(sys.argv[1:])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
