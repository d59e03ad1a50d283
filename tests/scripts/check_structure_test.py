#!/usr/bin/env python3
"""The structure check finds a feature doing by hand what the route contract, the error mapper, the
typed stores or the change log do, and leaves comments, texts and the layers that own each job alone."""
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_structure.py"
CASES = [  # (file, source, expected to pass)
    ("src/catalogue/page.cpp", 'if (req.method != "POST") return res.error(405, "method");', False),
    ("src/catalogue/page.cpp", 'if (req.method == "POST") return save(req, res, ctx);', True),  # a dispatch
    ("src/core/route/route_handler.cpp", 'if (req.method != "GET") return refuse(req, res);', True),
    ("src/admin/screen.cpp", "  if (!db) return;", False),
    ("src/admin/screen.cpp", "  if ( ! db ) return;", False),
    ("src/db/transaction.cpp", "  if (!db) return fail(\"closed\");", True),
    ("src/accounts/login.cpp", 'return res.error(500, "db");', False),
    ("src/accounts/login.cpp", 'jsonMsg(res, 503, false, T("busy"));', False),
    ("src/accounts/login.cpp", 'jsonMsg(res, 400, false, T("bad"));', True),  # a refusal the user reads
    ("src/core/view/error_reply.cpp", 'answer(req, res, 500, title, text); writeErrData(res, 500, 500, m);', True),
    ("src/usercenter/root.cpp", "const RequestContext* c = requireRequestContext(req, res);", False),
    ("src/social/pm_send.cpp", "struct Refusal {\n  int status = 400;\n  std::string key;\n};", False),
    ("src/platform/http/response.h", "struct Response {\n  int status = 200;\n};", True),
    ("src/stores/items/item_cards.h", "[[nodiscard]] Result<std::vector<Row>> cardsByIDs(db::SqlRunner& db);", False),
    ("src/stores/items/item_cards.h", "[[nodiscard]] Result<std::vector<ItemCard>> cardsByIDs(db::SqlRunner& db);", True),
    ("src/stores/dicts/dict_rows.h", "[[nodiscard]] Result<std::vector<DictEntry>> dictEntriesOf(Result<std::vector<Row>> rows);", True),
    ("tests/catalogue/cache_test.cpp", "noteItemWrite();", False),
    # Comments and texts are not code.
    ("src/catalogue/page.cpp", '// if (!db) return res.error(500, "db");\nauto s = "if (!db) requireRequestContext(";', True),
    ("src/catalogue/page.cpp", 'auto s = R"x(req.method != "GET" res.error(500, ""))x";', True),
]
FOLDER_CASES = [  # (files of src/core and what each includes, expected to pass)
    ({"view/page.cpp": "core/web/reply.h", "web/reply.cpp": "core/config/config.h"}, True),
    ({"view/page.cpp": "core/web/reply.h", "web/reply.cpp": "core/view/page.h"}, False),
    ({"view/a.cpp": "core/web/b.h", "web/b.cpp": "core/session/c.h", "session/c.cpp": "core/view/a.h"}, False),
]

failures = 0
for path, text, passes in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        source = root / path
        source.parent.mkdir(parents=True)
        source.write_text(text + "\n")
        run = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)
        if (run.returncode == 0) != passes:
            failures += 1
            print(f"FAIL {path} holding {text!r}: exit {run.returncode}\n{run.stdout}")
for files, passes in FOLDER_CASES:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, included in files.items():
            source = root / "src" / "core" / name
            source.parent.mkdir(parents=True, exist_ok=True)
            source.write_text(f'#include "{included}"\n')
        run = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)
        if (run.returncode == 0) != passes:
            failures += 1
            print(f"FAIL core folders {files}: exit {run.returncode}\n{run.stdout}")
print("ok" if not failures else f"{failures} failure(s)")
sys.exit(1 if failures else 0)
