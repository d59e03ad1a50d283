#!/usr/bin/env python3
"""The closing lines of a test run: how many tests ran, passed, failed and were skipped, and why.

usage: test_summary.py RESULTS_DIR

RESULTS_DIR is where scripts/test keeps what a run reports: selected.json (the entries the run
selected, `ctest --show-only=json-v1` with the run's arguments), ctest.xml (ctest's --output-junit
file) and gtest/ (the reports the gtest binaries wrote, GTEST_OUTPUT=json:gtest/). Exits 1 when an
entry was skipped or did not run, or when a gtest binary (an entry labelled gtest) ran no case: it
wrote no report (it ended before running one) or its report holds no case run (a filter that
matches nothing); 0 otherwise.
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

RAN = ("run", "passed", "fail", "failed")
FAILED = ("fail", "failed")


def ctest_results(path):
    results = []
    for case in ET.parse(path).getroot().iter("testcase"):
        status = case.get("status", "run")
        reason = ""
        for tag in ("failure", "skipped", "error"):
            node = case.find(tag)
            if node is not None:
                status = {"failure": "fail", "error": "fail", "skipped": "skipped"}[tag] if status == "run" else status
                reason = node.get("message", "") or (node.text or "")
        results.append((case.get("name"), status, reason.strip().splitlines()[:1]))
    return results


def selected_entries(path):
    """Name -> (labels, the file name of its command) of each entry the run selected."""
    with open(path, encoding="utf-8") as f:
        tests = json.load(f).get("tests", [])
    entries = {}
    for test in tests:
        labels = next((p["value"] for p in test.get("properties", []) if p.get("name") == "LABELS"), [])
        command = test.get("command") or [""]
        entries[test["name"]] = (labels, os.path.basename(command[0]))
    return entries


def gtest_reports(folder):
    """Binary name -> (cases run, names of skipped cases) of each gtest report in the folder."""
    reports = {}
    if not os.path.isdir(folder):
        return reports
    for file in sorted(os.listdir(folder)):
        if not file.endswith(".json"):
            continue
        with open(os.path.join(folder, file), encoding="utf-8") as f:
            report = json.load(f)
        ran, skipped = 0, []
        for suite in report.get("testsuites", []):
            for test in suite.get("testsuite", []):
                if test.get("status", "RUN") != "RUN":
                    continue  # a disabled case
                if test.get("result") == "SKIPPED":
                    skipped.append(f"{suite['name']}.{test['name']} ({file[:-5]})")
                else:
                    ran += 1
        reports[file[:-5]] = (ran, skipped)
    return reports


def summary(results_dir):
    """The lines to print and whether the run must fail."""
    junit = os.path.join(results_dir, "ctest.xml")
    results = ctest_results(junit) if os.path.exists(junit) else []
    status_of = {name: status for name, status, _ in results}
    selected = selected_entries(os.path.join(results_dir, "selected.json"))
    reports = gtest_reports(os.path.join(results_dir, "gtest"))

    passed = sum(1 for _, status, _ in results if status in ("run", "passed"))
    failed = sum(1 for _, status, _ in results if status in FAILED)
    problems = [f"  {status}: {name}{': ' + reason[0] if reason else ''}"
                for name, status, reason in results if status not in RAN]
    problems += [f"  not run: {name}" for name in sorted(selected) if name not in status_of]
    for name, (labels, binary) in sorted(selected.items()):
        if "gtest" not in labels or status_of.get(name) in FAILED or name not in status_of:
            continue
        if binary not in reports:
            problems.append(f"  no case run: {name} wrote no gtest report (it ended before running a case)")
            continue
        ran, skipped = reports[binary]
        problems += [f"  skipped: {case}" for case in skipped]
        if not ran and not skipped:
            problems.append(f"  no case run: {name} (a gtest filter that matches none of its cases?)")
    cases = sum(ran + len(skipped) for ran, skipped in reports.values())
    gskipped = sum(len(skipped) for _, skipped in reports.values())
    lines = [f"Test summary: {len(results)} ctest tests, {passed} passed, {failed} failed, "
             f"{len(results) - passed - failed} skipped or not run; {cases} gtest cases in {len(reports)} binaries, "
             f"{gskipped} skipped."] + problems
    return lines, bool(problems)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    lines, fails = summary(sys.argv[1])
    print("\n".join(lines))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
