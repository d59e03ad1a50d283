#!/usr/bin/env python3
"""The closing lines of a test run: how many tests ran, passed, failed and were skipped, and why.

usage: test_summary.py CTEST_JUNIT_XML GTEST_JSON_DIR

CTEST_JUNIT_XML is ctest's --output-junit file; GTEST_JSON_DIR holds the reports the gtest binaries
wrote (GTEST_OUTPUT=json:DIR/). Exits 1 when a test was skipped or did not run, 0 otherwise.
"""
import json
import os
import sys
import xml.etree.ElementTree as ET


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


def gtest_counts(folder):
    cases = skipped = binaries = 0
    names = []
    if not os.path.isdir(folder):
        return cases, skipped, binaries, names
    for file in sorted(os.listdir(folder)):
        if not file.endswith(".json"):
            continue
        with open(os.path.join(folder, file), encoding="utf-8") as f:
            report = json.load(f)
        binaries += 1
        for suite in report.get("testsuites", []):
            for test in suite.get("testsuite", []):
                cases += 1
                if test.get("result") == "SKIPPED":
                    skipped += 1
                    names.append(f"{suite['name']}.{test['name']} ({file[:-5]})")
    return cases, skipped, binaries, names


def main():
    junit, gtest_dir = sys.argv[1], sys.argv[2]
    results = ctest_results(junit) if os.path.exists(junit) else []
    by = {}
    for name, status, _ in results:
        by.setdefault(status, []).append(name)
    passed = len(by.get("run", [])) + len(by.get("passed", []))
    failed = len(by.get("fail", [])) + len(by.get("failed", []))
    not_run = [(n, s, r) for n, s, r in results if s not in ("run", "passed", "fail", "failed")]
    cases, gskipped, binaries, gnames = gtest_counts(gtest_dir)
    print(f"Test summary: {len(results)} ctest tests, {passed} passed, {failed} failed, {len(not_run)} skipped or not run; "
          f"{cases} gtest cases in {binaries} binaries, {gskipped} skipped.")
    for name, status, reason in not_run:
        print(f"  {status}: {name}{': ' + reason[0] if reason else ''}")
    for name in gnames:
        print(f"  skipped: {name}")
    return 1 if not_run or gskipped else 0


if __name__ == "__main__":
    sys.exit(main())
