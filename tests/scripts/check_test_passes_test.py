#!/usr/bin/env python3
"""CI's two passes, as ctest runs them: each build declares its entries, the plain pass runs those
not labelled sanitizer_pass, the sanitizer pass those labelled so; check_test_passes.py then fails
unless each declared entry ran in exactly one pass."""
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_test_passes.py"
PLAIN = ("-LE", "^sanitizer_pass$")
SANITIZER = ("-L", "^sanitizer_pass$")

# (entries of the plain build, of the sanitizer build, the passes' selections, expected to pass,
# the name a finding must hold); an entry is a name and its labels.
CASES = [
    # The plain build has no unit tests; the sanitizer build declares every entry.
    ([("e2e_pages", ""), ("include_roots", "sanitizer_pass")],
     [("e2e_pages", ""), ("include_roots", "sanitizer_pass"), ("test_core", "gtest;sanitizer_pass")],
     (PLAIN, SANITIZER), True, None),
    # A unit test binary declared without the label: no pass runs it, whatever its name.
    ([("e2e_pages", "")], [("e2e_pages", ""), ("unit_core", "")], (PLAIN, SANITIZER), False, "unit_core"),
    # A pass selecting by something else than the label runs an entry twice.
    ([("e2e_pages", ""), ("include_roots", "sanitizer_pass")],
     [("e2e_pages", ""), ("include_roots", "sanitizer_pass")], (("-R", "."), SANITIZER), False, "include_roots"),
    # A pass that selected nothing of what it should.
    ([("e2e_pages", "")], [("e2e_pages", ""), ("test_core", "gtest;sanitizer_pass")], (PLAIN, ("-L", "^fuzz$")),
     False, "test_core"),
]


def build(root, name, entries):
    folder = root / name
    folder.mkdir()
    lines = []
    for test, labels in entries:
        lines.append(f"add_test({test} /bin/true)")
        if labels:
            lines.append(f'set_tests_properties({test} PROPERTIES LABELS "{labels}")')
    (folder / "CTestTestfile.cmake").write_text("\n".join(lines) + "\n")
    return folder


def run_pass(folder, selection):
    (folder / "test-results").mkdir()
    subprocess.run(["ctest", "--output-junit", str(folder / "test-results" / "ctest.xml"), *selection], cwd=folder,
                   capture_output=True, check=False)


failures = 0
for plain, sanitizer, (first, second), passes, named in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        builds = [build(root, "build", plain), build(root, "build-sanitize", sanitizer)]
        run_pass(builds[0], first)
        run_pass(builds[1], second)
        run = subprocess.run([sys.executable, str(SCRIPT), *map(str, builds)], capture_output=True, text=True)
        if (run.returncode == 0) != passes or (named and named not in run.stdout):
            failures += 1
            print(f"FAIL {plain} / {sanitizer} run with {first} / {second}: expected "
                  f"{'a pass' if passes else 'a finding naming ' + named}, exit {run.returncode}\n{run.stdout}{run.stderr}")

# A build whose tests never ran.
with tempfile.TemporaryDirectory() as tmp:
    root = pathlib.Path(tmp)
    folder = build(root, "build", [("e2e_pages", "")])
    run = subprocess.run([sys.executable, str(SCRIPT), str(folder)], capture_output=True, text=True)
    if run.returncode == 0 or "no test run recorded" not in run.stdout:
        failures += 1
        print(f"FAIL a build without a run: exit {run.returncode}\n{run.stdout}{run.stderr}")

print("ok" if not failures else f"{failures} failure(s)")
sys.exit(1 if failures else 0)
