#!/usr/bin/env python3
"""The structure check finds each shape the route contract, the error mapper and the typed stores rule
out, in every spelling below, and leaves alone comments, texts, the lines that say why they may keep
a shape, and code that only looks alike."""
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_structure.py"
HANDLER = "src/catalogue/page.cpp"
STORE = "src/stores/items/item_cards.h"
ALLOW = "// structure-allow"

# (files and their text, expected to pass); one file is given as (path, text).
CASES = [
    # A request's method tested below the contract layer, either way round.
    ((HANDLER, 'if (req.method != "POST") return res.error(405, "method");'), False),
    ((HANDLER, 'if (req.method == "POST") return save(req, res, ctx);'), False),
    ((HANDLER, 'if ("GET" != req.method) return;'), False),
    ((HANDLER, 'if (request.method.compare("GET") != 0) return;'), False),
    ((HANDLER, "if (req->method == kPost) return;"), False),
    ((HANDLER, "const bool write = isWriteMethod(req.method);"), False),
    ((HANDLER, 'void f(const http::Request& in) {\n  if (in.method == "HEAD") return;\n}'), False),
    ((HANDLER, 'request.method = "POST";  // an outgoing call'), True),
    ((HANDLER, 'logf("[%s %s]", req.method.c_str(), req.rawPath.c_str());'), True),
    ((HANDLER, "if (route.method == AdminMethodRule::Any) return;"), True),  # not a request
    # A database handle tested for null, alone or inside a condition.
    (("src/admin/screen.cpp", "  if (!db) return;"), False),
    (("src/admin/screen.cpp", "  if ( ! db ) return;"), False),
    (("src/catalogue/download_audit.cpp", "  if (!db || fileID < 1 || itemID < 1) return false;"), False),
    (("src/catalogue/download_audit.cpp", "  if (fileID < 1 || !db) return false;"), False),
    ((HANDLER, "if (db == nullptr) return;"), False),
    ((HANDLER, "if (nullptr != db) kick(*db, id);"), False),
    ((HANDLER, "if (db) kick(*db, id);"), False),
    ((HANDLER, "return db ? read(*db) : fallback;"), False),
    ((HANDLER, 'std::string name = db && id > 0 ? lookup(*db, id) : "";'), False),
    ((HANDLER, "if (!ctx.db()) return;"), False),
    ((HANDLER, "if (db.get() == nullptr) return;"), False),
    ((HANDLER, "if (!ctx.dbHandle().get()) return;"), False),
    ((HANDLER, "if (!context || !context->db() || !context->config()) return;"), False),
    ((HANDLER, "auto opened = InitDB(config);\nif (!opened) return;"), True),
    ((HANDLER, "if (!dbs) return std::unexpected(dbs.error());"), True),
    ((HANDLER, "if (!db.ready()) return;"), True),  # a question to the handle, not of it
    # A handle that may hold no database.
    (("src/services/permissions/group_permissions.h", "bool allowed(db::SqlRunner* db, int64_t id);"), False),
    (("src/admin/audit_services.h", "std::function<void(db::SqlRunner *db, int64_t fileID)> kick;"), False),
    ((HANDLER, "Database* db = &ctx.db();"), False),
    ((HANDLER, "Status save(db::Transaction* tx);"), False),
    (("src/services/permissions/group_permissions.h", "bool allowed(db::SqlRunner& db, int64_t id);"), True),
    # A server error written by hand, whatever writes it.
    (("src/accounts/login.cpp", 'return res.error(500, "db");'), False),
    (("src/accounts/login.cpp", 'jsonMsg(res, 503, false, T("busy"));'), False),
    (("src/accounts/login.cpp", 'res.write(502, "text/plain", "bad gateway");'), False),
    (("src/accounts/login.cpp", "res.status = 500;"), False),
    (("src/admin/users_screen.cpp", 'return refuse(500, "rel_check_fail");'), False),
    (("src/accounts/login.cpp", "const int status = failed ? 503 : 200;"), False),
    (("src/accounts/login.cpp", "constexpr int kFailureStatus = 500;"), False),
    # ... or through a name that does not say it is a status.
    (("src/accounts/login.cpp", 'constexpr int kBroken = 503;\nvoid f(Response& res) { res.write(kBroken, "x"); }'), False),
    (("src/accounts/login.cpp", "static const int kUnavailable = 503;"), False),
    (("src/accounts/login.cpp", "enum class Answer { Fine = 200, Broken = 500 };"), False),
    (("src/accounts/login.cpp", "#define SERVER_FAILED 500"), False),
    (("src/accounts/login.cpp", "constexpr int kMaxStatus = 500;"), False),  # a quantity word, but a status
    (("src/accounts/login.cpp", "constexpr auto kReportEvery = std::chrono::milliseconds(500);"), True),
    (("src/admin/tags_screen.h", "inline constexpr int kAdminTagListMax = 500;"), True),
    (("src/accounts/login.cpp", "enum { kMaxRows = 500 };"), True),
    (("src/accounts/login.cpp", 'jsonMsg(res, 400, false, T("bad"));'), True),  # a refusal the user reads
    (("src/admin/orders.h", "inline constexpr std::size_t kOrderRemarkMaxBytes = 500;"), True),
    (("src/accounts/upload_rules.cpp", "auto head = text.substr(0, 512);"), True),
    (("src/core/view/error_reply.cpp", "answer(req, res, 500, title, text);"), False),
    (("src/core/view/error_reply.cpp", ALLOW + "(server-error): the mapper\nanswer(req, res, 500, title, text);"), True),
    # The request's context read back from the request below the handler.
    ((HANDLER, "const RequestContext* c = requestContext(req);"), False),
    ((HANDLER, "std::string secret = refSecretOf(requestContext(req)->config().get());"), False),
    ((HANDLER, "auto* c = static_cast<const RequestContext*>(req.appContext.get());"), False),
    (("src/core/session/request_context.h", "const RequestContext* requestContext(const http::Request& req);"), True),
    (("src/core/session/request_context.cpp", "req.appContext = std::move(context);"), True),
    # A failure type that carries an HTTP status.
    (("src/social/pm_send.cpp", "struct Refusal {\n  int status = 400;\n  std::string key;\n};"), False),
    (("src/services/votes/vote_toggle.h", "struct VoteFailure {\n  uint16_t code;\n};"), False),
    (("src/services/votes/vote_toggle.h", "class SaveProblem {\n public:\n  int status = 0;\n};"), False),
    (("src/social/pm_send.cpp", "struct Denied {\n  int status = 403;\n};"), False),
    (("src/social/pm_send.cpp", "struct Answer {\n  int httpStatus;\n};"), False),
    # ... after a member with a braced initialiser.
    (("src/social/pm_send.cpp", "struct Failure {\n  std::string text{};\n  int status = 0;\n};"), False),
    (("src/social/pm_send.cpp", "struct SaveError {\n  std::vector<int> ids{1, 2};\n  int code{};\n};"), False),
    (("src/social/pm_send.cpp", "struct SaveError {\n  std::string text{};\n  int count() const {\n    int code = 0;\n"
      "    return code;\n  }\n};"), True),  # a local of a member function is no member
    (("src/social/pm_send.cpp", "struct Failure {\n  struct Detail {\n    int code;\n  };\n  ErrorKind kind{};\n};"), True),
    (("src/stores/reports/report_rows.h", "struct ReportHandling {\n  int64_t status = kReportOpen;\n};"), True),
    (("src/core/config/config.h", "struct ServerConfig {\n  int httpPort = 8002;\n};"), True),
    (("src/platform/http/response.h", "struct Response {\n  int status = 200;\n};"), True),
    # A store that hands an untyped row out: returned, inside a struct, behind an alias.
    ((STORE, "[[nodiscard]] Result<std::vector<Row>> cardsByIDs(db::SqlRunner& db);"), False),
    ((STORE, "[[nodiscard]] Result<std::optional<Map>> findCard(db::SqlRunner& db, int64_t id);"), False),
    ((STORE, "Result<List> listCards(db::SqlRunner& db);"), False),
    ((STORE, "std::map<std::string, Value> readCard(db::SqlRunner& db);"), False),
    ((STORE, "struct CardPage {\n  int64_t total = 0;\n  std::vector<Row> rows;\n};"), False),
    ((STORE, "using Cards = std::vector<Row>;\n[[nodiscard]] Result<Cards> cards(db::SqlRunner& db);"), False),
    ({"src/db/row_list.h": "using RowList = std::vector<Row>;",
      STORE: "[[nodiscard]] Result<RowList> cards(db::SqlRunner& db);"}, False),
    ({"src/db/row_page.h": "struct Rows {\n  std::vector<Row> all;\n};",
      STORE: "[[nodiscard]] Result<Rows> cards(db::SqlRunner& db);"}, False),
    ((STORE, "[[nodiscard]] Result<std::vector<ItemCard>> cardsByIDs(db::SqlRunner& db);"), True),
    (("src/stores/dicts/dict_rows.h",
      "[[nodiscard]] Result<std::vector<DictEntry>> dictEntriesOf(Result<std::vector<Row>> rows);"), True),
    ((STORE, "ItemCard cardFromRow(const Row& row);"), True),
    ((STORE, "template <class Record>\nstruct Page {\n  std::vector<Record> rows;\n};"), True),
    (("src/stores/items/item_cards.cpp", "Result<std::vector<Row>> readAll(db::SqlRunner& db);"), True),
    # A failure made anew from another's message or condition, or a failed result answered with a
    # fresh server failure: the database condition the mapper answers "busy" by is lost.
    ((HANDLER, 'if (!st) return fail("save: " + st.error().message);'), False),
    ((HANDLER, 'if (!st) return fail(strf("save %d: %s", n, st.error().message.c_str()));'), False),
    ((HANDLER, 'void f(const Error& err) {\n  reply(Error{err.message, ErrorKind::Unavailable, err.condition, "k"});\n}'),
     False),
    ((HANDLER, 'Error g(const Error& err) { return Error{"[x] " + err.message, err.kind}; }'), False),
    ((HANDLER, "if (!reply) return std::unexpected(HostCallError{reply.error().message, {}});"), False),
    ((HANDLER, "if (!st) return answerHostFailure(req, res, st.error().message);"), False),
    ((HANDLER, 'Status done = withTransaction(db, body);\nif (!done) return uploadFailure(req, res, ErrorKind::Internal, "k");'),
     False),
    ((HANDLER, 'if (Status st = save(db); !st) return fail("save failed");'), False),
    ((HANDLER, 'if (auto st = save(db); !st) {\n  logf("%s", st.error().message.c_str());\n  return fail("save failed");\n}'),
     False),
    ({"src/stores/items/lookup.h": "[[nodiscard]] Result<int64_t> lookupItem(db::SqlRunner& db, int64_t id);",
      HANDLER: 'auto found = stores::lookupItem(db, id);\nif (!found) return respondError(req, res, Error{"lookup"});'},
     False),
    ((HANDLER, 'if (!st) return fail(st.error().within("save"));'), True),
    ((HANDLER, 'if (!st) return respondError(req, res, st.error().shownAs(ErrorKind::Unavailable, "k"));'), True),
    ((HANDLER, 'if (!st) logf("[save] %s", st.error().message.c_str());'), True),
    ((HANDLER, "if (!done) return respondError(req, res, done.error());"), True),
    ((HANDLER, 'if (!done) return jsonMsg(res, 400, false, T("bad"));'), True),  # a refusal, no server failure
    ((HANDLER, "stores::noteLeftoverFailure(db, id, removed.error().message, now);"), True),  # kept as text
    ({"src/services/filehost/host.h": "std::optional<HostConfig> hostConfig(db::SqlRunner& db);",
      HANDLER: 'auto cfg = services::hostConfig(db);\nif (!cfg) return fail("host not set up");'},
     True),  # nothing failed: there is no failure to pass on
    ((HANDLER, "Result<Reply> out = decode(text);\n" + ALLOW +
      "(error-cause): the decoder's detail adds nothing\nif (!out) return fail(\"no translation\");"), True),
    # Where a line may keep a shape, it says why, and only there.
    ((HANDLER, ALLOW + "(method-test): the custom pages' catch-all\nif (req.method != \"GET\") return;"), True),
    ((HANDLER, 'if (req.method != "GET") return;  ' + ALLOW + "(method-test): the custom pages' catch-all"), True),
    ((HANDLER, ALLOW + "(method-test):\nif (req.method != \"GET\") return;"), False),  # no reason
    ((HANDLER, ALLOW + "(server-error): wrong rule\nif (req.method != \"GET\") return;"), False),
    ((HANDLER, ALLOW + "(no-such-rule): a reason\nint x = 0;"), False),
    ((HANDLER, ALLOW + "(method-test): nothing left to allow\nint x = 0;"), False),
    # Comments and texts are not code.
    ((HANDLER, '// if (!db) return res.error(500, "db");\nauto s = "if (!db) requestContext(";'), True),
    ((HANDLER, 'auto s = R"x(req.method != "GET" res.error(500, ""))x";'), True),
]
FOLDER_CASES = [  # (files of src/core and what each includes, expected to pass)
    ({"view/page.cpp": "core/web/reply.h", "web/reply.cpp": "core/config/config.h"}, True),
    ({"view/page.cpp": "core/web/reply.h", "web/reply.cpp": "core/view/page.h"}, False),
    ({"view/a.cpp": "core/web/b.h", "web/b.cpp": "core/session/c.h", "session/c.cpp": "core/view/a.h"}, False),
]


def check(files):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for path, text in files.items():
            source = root / path
            source.parent.mkdir(parents=True, exist_ok=True)
            source.write_text(text + "\n")
        return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)


failures = 0
for files, passes in CASES:
    files = dict([files]) if isinstance(files, tuple) else files
    run = check(files)
    if (run.returncode == 0) != passes:
        failures += 1
        print(f"FAIL {files}: expected {'a pass' if passes else 'a finding'}, exit {run.returncode}\n{run.stdout}")
for includes, passes in FOLDER_CASES:
    run = check({f"src/core/{name}": f'#include "{included}"' for name, included in includes.items()})
    if (run.returncode == 0) != passes:
        failures += 1
        print(f"FAIL core folders {includes}: exit {run.returncode}\n{run.stdout}")
print("ok" if not failures else f"{failures} failure(s)")
sys.exit(1 if failures else 0)
