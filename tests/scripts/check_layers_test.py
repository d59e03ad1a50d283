#!/usr/bin/env python3
"""The layer check refuses an include of a library that is not linked, directly or through others."""
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"
CMAKE = """
vantrel_library(base src/base Threads::Threads)
vantrel_library(lower src/lower base)
vantrel_library(feature_a src/feature_a lower PkgConfig::X)
vantrel_library(feature_b src/feature_b lower)
"""
CASES = [  # (file, included header, expected to pass)
    ("src/feature_a/page.cpp", "base/text.h", True),   # through lower
    ("src/feature_a/page.cpp", "feature_a/page.h", True),
    ("src/feature_a/page.cpp", "feature_b/page.h", False),  # features never include each other
    ("src/lower/store.cpp", "feature_a/page.h", False),  # no reaching up
    ("src/base/text.cpp", "lower/store.h", False),
    ("src/base/text.cpp", "boost/json.hpp", True),  # not ours
]

failures = 0
for path, included, passes in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "CMakeLists.txt").write_text(CMAKE)
        source = root / path
        source.parent.mkdir(parents=True)
        source.write_text(f'#include "{included}"\n')
        run = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)
        if (run.returncode == 0) != passes:
            failures += 1
            print(f"FAIL {path} including {included}: exit {run.returncode}\n{run.stdout}")
print("ok" if not failures else f"{failures} failure(s)")
sys.exit(1 if failures else 0)
