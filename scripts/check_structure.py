#!/usr/bin/env python3
"""Fails when a feature does by hand what one layer does for every route.

The route contract (src/core/route) checks the method, the caller, the body cap and the rate window
before a handler runs, and hands the handler a context holding the database and the user; failures
carry an error kind that one mapper (src/core/view/error_reply) turns into the reply; stores return
typed records; a write notes its own changes. Each rule below names what would undo one of those,
where it may still appear, and why. Comments and string literals are not searched.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)

# (name, pattern, where it applies (path prefixes), where it may stand and why, what to do instead)
RULES = [
    ("method check in a handler", re.compile(r'\breq(?:uest)?\.method\s*!=\s*"'),
     ("src/",),
     {
         "src/platform/": "the HTTP server and router themselves",
         "src/core/route/": "the contract layer that answers a method the route does not take",
         "src/core/view/error_reply.cpp": "the mapper picks the retry link of a read",
         "src/core/web/": "request helpers shared by the layers (a read is not a change)",
         "src/app/": "the middleware chain before the routes (cross-site check, page cache)",
         "src/sitepages/public_pages.cpp": "a custom page's catch-all: an address that is no page is a 404 whatever the method",
     },
     "declare the methods on the route (RouteContract::only or the pattern's method)"),
    ("database presence check", re.compile(r"\bif\s*\(\s*!\s*db\s*\)"),
     ("src/",),
     {
         "src/platform/": "adapters below the site",
         "src/db/": "the database layer opens what the routes receive",
         "src/app/": "the middleware before the contract layer, where a request may have no database yet",
         "src/core/settings/site_settings.cpp": "settings with a fallback, read also where no database is open (start-up, install mode)",
     },
     "take the database from the route context; the contract layer guarantees it"),
    ("hand-written server error", re.compile(r"\b(?:error|jsonMsg|writeJSON|writeErrData|refuse|fail)\(\s*(?:res\s*,\s*)?5\d\d\b"),
     ("src/",),
     {
         "src/platform/": "the HTTP server's own replies",
         "src/core/view/error_reply.cpp": "the one mapper",
         "src/core/view/database_outage.cpp": "the mapper's outage reply",
         "src/core/web/install_check.cpp": "before installation there is no site to answer for",
         "src/core/view/render.cpp": "a template that cannot be rendered cannot render the error page either",
         # Endpoints whose failure body is part of their interface, as their scripts read it.
         "src/admin/users_screen.cpp": "the relation check's refusal body",
         "src/catalogue/search_suggest.cpp": "the suggestion box reads the same canned body on failure",
     },
     "return an Error with its kind and pass it to core::respondError"),
    ("context fetched by the handler", re.compile(r"\brequireRequestContext\s*\("),
     ("src/",),
     {"src/core/session/": "where it is defined", "src/core/route/": "the contract layer"},
     "take a RouteContext or MemberContext parameter"),
    ("failure type with an HTTP status",
     re.compile(r"\bstruct\s+\w*(?:Failure|Refusal|Error|Outcome)\w*\s*\{[^}]*\b(?:int|uint16_t|int32_t)\s+(?:status|httpStatus|statusCode)\b"),
     ("src/",),
     {"src/platform/": "the HTTP layer's own request and response"},
     "carry an ErrorKind and let the mapper pick the status"),
    ("untyped row returned by a store", re.compile(r"^\[\[nodiscard\]\][^;{]*\bRow\b[^;{]*\b(\w+)\s*\(", re.M),
     ("src/stores/",),
     {
         "src/stores/shared/row_page.h": "the paging helper the list stores share",
         "src/stores/ai/": "provider rows whose columns differ by table (chat or embedding)",
     },
     "return a record with named, typed fields"),
    ("cache note outside the write layer", re.compile(r"\bnote\w*Write\s*\("),
     ("src/", "tests/"),
     {},
     "let the store or unit of work record its change (db/changes)"),
]

SOURCE = re.compile(r"\.(?:cpp|h)$")
BLANKED = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(match):
    """A comment or raw string as spaces; a quoted literal keeps its quotes around spaces."""
    text = match.group(0)
    spaces = re.sub(r"[^\n]", " ", text)
    return text[0] + spaces[1:-1] + text[-1] if text[0] in "\"'" else spaces


def code_only(text):
    """The source with comments and literals blanked out, lines kept in place."""
    return BLANKED.sub(blank, text)


def findings(relative, text):
    code = None
    found = []
    for name, pattern, scope, allowed, instead in RULES:
        if not relative.startswith(scope) or any(relative.startswith(p) for p in allowed):
            continue
        if code is None:
            code = code_only(text)
        for match in pattern.finditer(code):
            line = code.count("\n", 0, match.start()) + 1
            found.append(f"{relative}:{line}: {name}: {instead}")
    return found


CORE_INCLUDE = re.compile(r'^\s*#\s*include\s+"core/([^/"]+)/', re.M)


def core_folder_cycles():
    """Core's subfolders include each other one way only: a cycle among them, with the includes."""
    core = ROOT / "src" / "core"
    edges = {}
    for path in sorted(core.rglob("*")):
        if not SOURCE.search(path.name):
            continue
        mine = path.relative_to(core).parts[0]
        for theirs in CORE_INCLUDE.findall(path.read_text(errors="replace")):
            if theirs != mine:
                edges.setdefault(mine, {}).setdefault(theirs, path.relative_to(ROOT).as_posix())
    state, stack, found = {}, [], []

    def visit(folder):
        state[folder] = "open"
        stack.append(folder)
        for other in sorted(edges.get(folder, {})):
            if state.get(other) == "open":
                cycle = stack[stack.index(other):] + [other]
                via = ", ".join(edges[a][b] for a, b in zip(cycle, cycle[1:]))
                found.append(f"src/core: {' -> '.join(cycle)} (through {via}): core's folders include each other")
            elif other not in state:
                visit(other)
        stack.pop()
        state[folder] = "done"

    for folder in sorted(edges):
        if folder not in state:
            visit(folder)
    return found


def main():
    problems = []
    for folder in ("src", "tests"):
        for path in sorted((ROOT / folder).rglob("*")):
            if SOURCE.search(path.name):
                problems += findings(path.relative_to(ROOT).as_posix(), path.read_text(errors="replace"))
    problems += core_folder_cycles()
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} place(s) doing by hand what the route contract, the error mapper, the "
              "typed stores or the change log do")
        return 1
    print(f"structure rules hold ({len(RULES)} rules, core's folders one way)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
