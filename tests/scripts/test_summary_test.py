#!/usr/bin/env python3
"""The summary of a test run fails the run when something selected did not run: an entry skipped or
not run, a gtest binary that wrote no report, or whose report holds no case run. The entries run for
real under ctest (small scripts in place of the binaries); the gtest reports are in gtest's own
format."""
import json
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "test_summary.py"


def case(name, result="COMPLETED", status="RUN"):
    return {"name": name, "status": status, "result": result, "classname": "Items"}


def report(*cases):
    suites = [{"name": "Items", "tests": len(cases), "testsuite": list(cases)}] if cases else []
    return {"tests": len(cases), "failures": 0, "disabled": 0, "name": "AllTests", "testsuites": suites}


GTEST = "gtest;sanitizer_pass"
# (entries: name, exit code, labels; the gtest reports written, by binary; expected to pass; a line
# the summary must print)
CASES = [
    ([("test_core", 0, GTEST), ("source_format", 0, "")], {"test_core": report(case("Saves"), case("Loads"))}, True, None),
    # A binary that ended before running a case (a main that returns early) writes no report.
    ([("test_core", 0, GTEST)], {}, False, "no case run: test_core wrote no gtest report"),
    # A filter that matches no case, or only disabled ones.
    ([("test_core", 0, GTEST)], {"test_core": report()}, False, "no case run: test_core"),
    ([("test_core", 0, GTEST)], {"test_core": report(case("DISABLED_Saves", status="NOTRUN"))}, False,
     "no case run: test_core"),
    ([("test_core", 0, GTEST)], {"test_core": report(case("Saves"), case("Loads", result="SKIPPED"))}, False,
     "skipped: Items.Loads (test_core)"),
    # One binary ran cases, the other none.
    ([("test_core", 0, GTEST), ("test_app", 0, GTEST)], {"test_core": report(case("Saves")), "test_app": report()},
     False, "no case run: test_app"),
    # A failed binary is reported as failed (ctest's exit fails the run), not as one that ran nothing.
    ([("test_core", 1, GTEST)], {}, True, None),
    # An entry that is no gtest binary writes no report.
    ([("e2e_pages", 0, "")], {}, True, None),
    ([("e2e_pages", 77, "")], {}, False, "notrun: e2e_pages: SKIP_RETURN_CODE=77"),
]


def results(root, entries, reports):
    """Runs the entries under ctest the way scripts/test does and returns the results directory."""
    build = root / "build"
    (build / "bin").mkdir(parents=True)
    lines = []
    for name, code, labels in entries:
        binary = build / "bin" / name
        binary.write_text(f"#!/bin/sh\nexit {code}\n")
        binary.chmod(0o755)
        lines.append(f"add_test({name} {binary})")
        lines.append(f'set_tests_properties({name} PROPERTIES SKIP_RETURN_CODE 77 LABELS "{labels}")')
    (build / "CTestTestfile.cmake").write_text("\n".join(lines) + "\n")
    out = build / "test-results"
    (out / "gtest").mkdir(parents=True)
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
    (out / "selected.json").write_text(listing.stdout)
    subprocess.run(["ctest", "--output-junit", str(out / "ctest.xml")], cwd=build, capture_output=True, check=False)
    for binary, content in reports.items():
        (out / "gtest" / f"{binary}.json").write_text(json.dumps(content))
    return out


failures = 0
for entries, reports, passes, line in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        run = subprocess.run([sys.executable, str(SCRIPT), str(results(pathlib.Path(tmp), entries, reports))],
                             capture_output=True, text=True)
    if (run.returncode == 0) != passes or (line and line not in run.stdout):
        failures += 1
        print(f"FAIL {entries} with reports of {sorted(reports)}: expected {'a pass' if passes else 'a failure'}"
              f"{' saying ' + repr(line) if line else ''}, exit {run.returncode}\n{run.stdout}{run.stderr}")

# ctest ended before writing its results: what it selected did not run.
with tempfile.TemporaryDirectory() as tmp:
    out = results(pathlib.Path(tmp), [("test_core", 0, GTEST)], {"test_core": report(case("Saves"))})
    (out / "ctest.xml").unlink()
    run = subprocess.run([sys.executable, str(SCRIPT), str(out)], capture_output=True, text=True)
if run.returncode == 0 or "not run: test_core" not in run.stdout:
    failures += 1
    print(f"FAIL results without ctest's file: exit {run.returncode}\n{run.stdout}{run.stderr}")

print("ok" if not failures else f"{failures} failure(s)")
sys.exit(1 if failures else 0)
