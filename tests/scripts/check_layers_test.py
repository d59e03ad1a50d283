#!/usr/bin/env python3
"""The layer check refuses an include of a library that is not linked, directly or through others, and
statement text outside the stores and the database layer."""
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

SQL_CASES = [  # (file, source, expected to pass)
    ("src/feature_a/page.cpp", 'auto r = db.GetAllPrepared("SELECT id FROM vt_items");', False),
    ("src/feature_a/page.h", 'constexpr const char* kSQL = "DELETE FROM vt_items";', False),
    ("src/feature_a/page.cpp", 'f(db, "UPDATE vt_items SET status = 2");', False),
    ("src/feature_a/page.cpp", 'q += " AND id = ?";', False),  # a fragment handed to a statement
    ("src/feature_a/page.cpp", 'q += " WHERE status = 1";', False),
    ("src/feature_a/page.cpp", 'q += " id IN (?";', False),
    ("src/feature_a/page.cpp", 'auto s = R"x(INSERT INTO vt_tags (name) VALUES (?))x";', False),
    ("src/feature_a/page.cpp", 'auto t = "a \\" quote"; auto u = "SELECT 1 FROM dual";', False),
    ("src/lower/store.cpp", 'auto r = db.GetAllPrepared("SELECT id FROM vt_items WHERE id = ?");', False),  # not a store
    ("src/db/runner.cpp", 'auto r = run("SELECT 1 FROM dual");', True),
    ("src/stores/items/item_reads.cpp", 'auto r = db.GetAllPrepared("SELECT id FROM vt_items");', True),
    ("src/setup/schema_import.cpp", 'conn.exec("DROP TABLE IF EXISTS " + name);', True),  # allowed, with its reason
    ("src/feature_a/page.cpp", '// SELECT id FROM vt_items WHERE id = ?\n/* DELETE FROM vt_items */', True),
    ("src/feature_a/page.cpp", 'T("Select a file"); T("where to?"); char q = \'"\'; auto s = "x = 1";', True),
    ("src/feature_a/page.cpp", 'auto url = "https://example.test/?id=1"; // WHERE id = ?', True),
]

failures = 0


def check(path, text, passes, what):
    global failures
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "CMakeLists.txt").write_text(CMAKE)
        source = root / path
        source.parent.mkdir(parents=True)
        source.write_text(text)
        run = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)
        if (run.returncode == 0) != passes:
            failures += 1
            print(f"FAIL {path} {what}: exit {run.returncode}\n{run.stdout}")


for path, included, passes in CASES:
    check(path, f'#include "{included}"\n', passes, f"including {included}")
for path, text, passes in SQL_CASES:
    check(path, text + "\n", passes, f"holding {text!r}")
print("ok" if not failures else f"{failures} failure(s)")
sys.exit(1 if failures else 0)
