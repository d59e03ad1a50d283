#!/usr/bin/env python3
"""Fails when code does by hand what one layer does for every route.

The route contract (src/core/route) checks the method, the caller, the body cap and the rate window
before a handler runs, and hands the handler a context holding the database, the configuration and
the user; failures carry an error kind that one mapper (src/core/view/error_reply) turns into the
reply; stores return typed records. Each rule below names the shape that would undo one of those,
whatever its spelling. The rules govern the site's code (src/ above src/platform, whose adapters know
nothing of routes, stores or replies); comments and string literals are not searched.

A line that must keep such a shape says why on the comment line above it (or at its end):

    // structure-allow(<rule>): <reason>

A marker without a reason, naming no rule, or allowing nothing fails the check.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
SOURCE = re.compile(r"\.(?:cpp|h)$")
BLANKED = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
MARKER = re.compile(r"//\s*structure-allow\(([\w-]*)\)\s*:?\s*(.*)")


def blank(match):
    """A comment or raw string as spaces; a quoted literal keeps its quotes around spaces."""
    text = match.group(0)
    spaces = re.sub(r"[^\n]", " ", text)
    return text[0] + spaces[1:-1] + text[-1] if text[0] in "\"'" else spaces


def code_only(text):
    """The source with comments and literals blanked out, lines kept in place."""
    return BLANKED.sub(blank, text)


def site_code(relative):
    return relative.startswith("src/") and not relative.startswith("src/platform/")


def store_header(relative):
    return relative.startswith("src/stores/") and relative.endswith(".h")


# --- the shapes -------------------------------------------------------------------------------

# Any read of a request's method (a comparison either way round, a switch, a predicate's argument)
# on `req`, `request` or any name the file declares as an http::Request; writing one (an outgoing
# request) and printing one are no test.
REQUEST_NAME = re.compile(r"\b(?:http::)?Request\b\s*(?:const\s*)?[&*]+\s*(\w+)")


def method_reads(code):
    names = {"req", "request"} | set(REQUEST_NAME.findall(code))
    pattern = re.compile(r"\b(?:" + "|".join(sorted(map(re.escape, names))) +
                         r")\s*(?:\.|->)\s*method\b(?!\s*=(?!=))(?!\s*\.\s*c_str\s*\(\s*\))")
    return (match.start() for match in pattern.finditer(code))


# A database handle (a pointer, a shared pointer, the context's accessor) tested for null: negated,
# compared with nullptr, or taken as a truth value, alone or inside a compound condition.
HANDLE = r"(?:(?:\w+\s*(?:\.|->)\s*)*\b(?:db|runner|dbHandle|db_)\b(?:\s*\(\s*\))?(?:\s*(?:\.|->)\s*get\s*\(\s*\))?)"
DB_PRESENCE = re.compile(
    rf"!\s*{HANDLE}(?!\s*(?:\.|->|\(|\[))"
    rf"|{HANDLE}\s*[!=]=\s*nullptr|\bnullptr\s*[!=]=\s*{HANDLE}"
    rf"|\b(?:if|while)\s*\(\s*{HANDLE}\s*\)"
    rf"|(?:&&|\|\||\(|,|=|return)\s*{HANDLE}\s*(?:&&|\|\||\?)"
    rf"|(?:&&|\|\|)\s*{HANDLE}\s*(?:\)|&&|\|\||;)")

# A parameter, member or variable that may hold no database.
NULLABLE_DB = re.compile(r"\b(?:SqlRunner|Database|Transaction)\s*\*")

# A server-error status (500-511) written by hand: any such literal, given straight or through a
# name (a constant, an enum value, a macro), except as the value of a name that says it is a size,
# count or time (kOrderRemarkMaxBytes = 500, milliseconds(500)) and not a status.
SERVER_STATUS = re.compile(r"(?<![\w.'])5(?:0\d|1[01])(?![\w.'])")
NAMED_VALUE = re.compile(r"\b(\w+)\s*(?:=|\{|\(|\s)\s*$")
NAME_WORD = re.compile(r"[A-Z]?[a-z]+|[A-Z]+(?![a-z])")
QUANTITY_WORDS = {"max", "min", "limit", "bytes", "size", "len", "length", "runes", "chars", "batch", "files",
                  "entries", "items", "rows", "lines", "count", "every", "kb", "mb", "ms", "millis",
                  "milliseconds", "seconds", "minutes", "timeout", "interval", "width", "height", "depth"}
STATUS_WORDS = {"status", "code", "http"}

# The request's context read back from the request (by its getter or the field the middleware sets);
# the getter's own declaration and setting the field are no read.
CONTEXT_READ = re.compile(r"(?<![\w*&]\s)(?<![\w*&])\brequestContext\s*\(|(?:\.|->)\s*appContext\b(?!\s*=(?!=))")


# A type that carries an HTTP status: a failure-like type with a status or code member (at its own
# depth, after any braced members), a member named for an HTTP status, or an integer member
# defaulting to a 4xx or 5xx status.
FAILURE_TYPE = re.compile(r"\b(?:struct|class)\s+\w*(?:Failure|Refusal|Error|Outcome|Denial|Rejection|Problem)\w*"
                          r"[^{;]*\{")
STATUS_FIELD = re.compile(r"\b(?:int|short|long|unsigned|u?int(?:16|32|64)_t)\s+"
                          r"(?:status|code|httpStatus|statusCode|httpCode)\b")
STATUS_MEMBER = re.compile(r"\b(?:int|short|long|unsigned|u?int(?:16|32|64)_t)\s+"
                           r"(?:\w*[hH]ttp(?:Status|Code)\w*|\w*[sS]tatusCode\b"
                           r"|\w*(?:[sS]tatus|[cC]ode)\s*(?:=\s*|\{\s*)[45]\d\d\b)")


def spans(pattern):
    return lambda code: (match.start() for match in pattern.finditer(code))


def server_statuses(code):
    for match in SERVER_STATUS.finditer(code):
        named = NAMED_VALUE.search(code, code.rfind("\n", 0, match.start()) + 1, match.start())
        words = {word.lower() for word in NAME_WORD.findall(named.group(1))} if named else set()
        if words & QUANTITY_WORDS and not words & STATUS_WORDS:
            continue
        yield match.start()


def failure_types(code):
    for match in FAILURE_TYPE.finditer(code):
        body = code[match.end():closing_brace(code, match.end() - 1)]
        if any(STATUS_FIELD.search(member) for member in data_members(body)):
            yield match.start()
    yield from (match.start() for match in STATUS_MEMBER.finditer(code))


# Names that stand for untyped rows: the value maps themselves and the aliases and types, in the
# headers a store sees (platform/base, db, stores), that hold one as a data member (transitively). A
# single Value is a cell, not a row.
UNTYPED_BASE = {"Row", "Map", "List"}
UNTYPED_SOURCES = ("src/platform/base/", "src/db/", "src/stores/")
ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*([^;]+);|\btypedef\s+([^;]+?)\s+(\w+)\s*;")
TYPE_BODY = re.compile(r"\b(?:struct|class)\s+(\w+)[^{;()]*\{")
SPELLED_MAP = re.compile(r"std::(?:unordered_)?map\s*<\s*std::string\s*,\s*(?:vt::)?Value\b")
FUNCTION_END = re.compile(r"\)\s*(?:const\s*)?(?:override\s*)?(?:noexcept\s*)?(?:=\s*\w+\s*)?$")


def closing_brace(code, opening):
    depth = 0
    for index in range(opening, len(code)):
        if code[index] == "{":
            depth += 1
        elif code[index] == "}":
            depth -= 1
            if depth == 0:
                return index
    return len(code)


def data_members(body):
    """The statements of a type's body at its own depth that declare data, not functions."""
    depth, statement = 0, []
    for char in body:
        if char == "{":
            if depth == 0 and FUNCTION_END.search("".join(statement).strip()):
                statement = []
            depth += 1
            continue
        if char == "}":
            depth -= 1
            continue
        if depth:
            continue
        if char == ";":
            text = "".join(statement).strip()
            if text and not FUNCTION_END.search(text) and not re.match(r"(?:using|friend|typedef)\b", text):
                yield text
            statement = []
        else:
            statement.append(char)


def untyped_names(headers):
    """Row, Map, List and every alias or type of `headers` (code only) that holds one of them."""
    names = set(UNTYPED_BASE)
    definitions = []
    for code in headers:
        for match in ALIAS.finditer(code):
            name, body = (match.group(1), match.group(2)) if match.group(1) else (match.group(4), match.group(3))
            definitions.append((name, body))
        for match in TYPE_BODY.finditer(code):
            body = code[match.end():closing_brace(code, match.end() - 1)]
            definitions.append((match.group(1), "\n".join(data_members(body))))
    grew = True
    while grew:
        grew = False
        for name, body in definitions:
            if name not in names and name != "Value" and (SPELLED_MAP.search(body) or mentions(body, names)):
                names.add(name)
                grew = True
    return names


def mentions(text, names):
    return any(re.search(rf"(?<![\w:])(?:\w+::)*{re.escape(name)}\b", text) for name in names)


def without_parameters(statement):
    """The statement with every parenthesised list blanked: what is left are types handed out."""
    out, depth = [], 0
    for char in statement:
        if char == "(":
            depth += 1
        out.append(" " if depth and char != "\n" else char)
        if char == ")":
            depth = max(depth - 1, 0)
    return "".join(out)


def untyped_rows(untyped):
    """Statements of a store header that hand an untyped row out: a return type, a member, an alias."""
    def find(code):
        start = 0
        for match in re.finditer(r"[;{}]", code + ";"):
            statement = code[start:match.start()]
            start = match.end()
            if statement.lstrip().startswith("#"):
                continue
            shown = without_parameters(statement)
            found = re.search(r"(?<![\w:])(?:\w+::)*(?:" + "|".join(map(re.escape, sorted(untyped))) + r")\b", shown)
            if found or SPELLED_MAP.search(shown):
                at = found.start() if found else SPELLED_MAP.search(shown).start()
                yield match.start() - len(statement) + at
    return find


# A failure made from another keeps the other's database condition, so that the error mapper still
# answers a busy or unreachable database "503, try again" (Error::within and Error::shownAs make
# such failures). Two shapes lose it: another error's message or condition copied by hand into a
# new failure (fail..., Error{...}, std::unexpected, a service's own failure type, a helper named
# for a failure), and a failed result (a Status, a Result, or an auto taken from a function that
# returns one) answered with a fresh server failure that drops it whole, logged or not.
ERROR_DECLARED = re.compile(r"\bError\s*(?:const\s*)?&?\s*(\w+)\s*[=;,){]"
                            r"|\bauto\s*&?\s*(\w+)\s*=\s*[\w.>-]+\s*\.\s*error\s*\(\s*\)\s*;")
NEW_FAILURE = re.compile(r"(?<![\w.])(?<!->)(?:std::unexpected|fail\w*|Error)\s*(?:<[^<>()]*>)?\s*[({]"
                         r"|(?<![\w.:])(?<!->)\w+Failure\s*\(|(?<![\w.])(?<!->)\w+Error\s*\{")
FRESH_SERVER_FAILURE = re.compile(r"(?<![\w.])(?<!->)(?:fail|failUnavailable|failShown|Error)\s*[({]"
                                  r"|\bErrorKind::(?:Internal|Unavailable|BadGateway)\b")
LOG_CALL = re.compile(r"\b(?:logf|logLine|logIfFailed)\s*\(")
FAILED_TEST = re.compile(r"\bif\s*\(\s*(?:(?:const\s+)?(Status|auto|Result\s*<[^;]*>)\s*&?\s*(\w+)\s*=[^;]*;\s*)?"
                         r"!\s*(\w+)\s*(?:\)|\|\||&&)")
RESULT_DECLARATION = re.compile(r"(?<![\w:])(?:Result\s*<[^;{}()]*?>|Status)\s*&?\s+(?:\w+::)*(\w+)\s*\(")
OTHER_DECLARATION = re.compile(r"(?<![\w:<,])(?<![<,] )(?:std::(?:optional|shared_ptr|unique_ptr|function)"
                               r"\s*<[^;{}()]*?>|bool|void|\w+\s*\*)\s*&?\s+(?:\w+::)*(\w+)\s*\(")
_result_functions = []


def balanced(code, opening):
    """The text from an opening bracket to its match."""
    depth = 0
    for index in range(opening, len(code)):
        if code[index] in "({[":
            depth += 1
        elif code[index] in ")}]":
            depth -= 1
            if depth == 0:
                return code[opening:index + 1]
    return code[opening:]


def without_logs(text):
    """The text without its log calls: a failure logged and then dropped is still dropped."""
    for call in reversed(list(LOG_CALL.finditer(text))):
        end = call.end() - 1 + len(balanced(text, call.end() - 1))
        text = text[:call.start()] + text[end:]
    return text


def result_functions():
    """Names whose every declaration under src returns a Result or Status."""
    if not _result_functions:
        results, others = set(), set()
        for path in (ROOT / "src").rglob("*"):
            if SOURCE.search(path.name):
                code = code_only(path.read_text(errors="replace"))
                results.update(RESULT_DECLARATION.findall(code))
                others.update(OTHER_DECLARATION.findall(code))
        _result_functions.append(results - others)
    return _result_functions[0]


def holds_result(code, name, before):
    """Whether `name`, tested at `before`, was declared a Result: by its type, or as auto from a
    call of a function that returns one."""
    for declared in re.finditer(rf"(Status|Result\s*<[^;]*?>|auto)\s*&?\s+{name}\s*=\s*([^;]*)", code[:before]):
        if declared.group(1) != "auto":
            return True
        called = re.match(r"\s*(?:[\w:]+\s*(?:\.|->)\s*|\*\s*)*(?:\w+::)*(\w+)\s*\(", declared.group(2))
        if called and called.group(1) in result_functions():
            return True
    return False


def lost_causes(code):
    yield from copied_causes(code)
    yield from dropped_causes(code)


def copied_causes(code):
    names = sorted({a or b for a, b in ERROR_DECLARED.findall(code)} - {""})
    holders = r"\.\s*error\s*\(\s*\)" + (r"|\b(?:" + "|".join(map(re.escape, names)) + r")\b" if names else "")
    text_of = re.compile(rf"(?:{holders})\s*(?:\.|->)\s*(?:message\b(?!\s*\()|condition\b)")
    for match in NEW_FAILURE.finditer(code):
        if text_of.search(balanced(code, match.end() - 1)):
            yield match.start()


def dropped_causes(code):
    for match in FAILED_TEST.finditer(code):
        name = match.group(3)
        if match.group(2) not in (None, name) or not (match.group(2) or holds_result(code, name, match.start())):
            continue
        condition = balanced(code, code.index("(", match.start()))
        after = match.start() + code[match.start():].index("(") + len(condition)
        rest = code[after:].lstrip()
        branch = balanced(rest, 0) if rest.startswith("{") else rest[:rest.find(";") + 1]
        branch = without_logs(branch)
        if FRESH_SERVER_FAILURE.search(branch) and not re.search(rf"\b{name}\b", branch):
            yield match.start()


# (key, name, where it applies, the finder, what to do instead)
def rules(untyped):
    return [
        ("method-test", "request method tested", site_code, method_reads,
         "declare the methods on the route (RouteContract::only or the pattern's method)"),
        ("database-presence", "database handle tested for null", site_code, spans(DB_PRESENCE),
         "take the database by reference (SqlRunner&, Database&) from the route context, which guarantees it"),
        ("nullable-database", "nullable database handle", site_code, spans(NULLABLE_DB),
         "take SqlRunner& or Database&; a caller without a database does not call"),
        ("server-error", "hand-written server error", site_code, server_statuses,
         "return an Error with its kind and pass it to core::respondError"),
        ("context-read-back", "context read back from the request", site_code, spans(CONTEXT_READ),
         "take the RouteContext (or the value it gives) from the handler as a parameter"),
        ("status-in-failure", "failure type with an HTTP status", site_code, failure_types,
         "carry an ErrorKind and let the mapper pick the status"),
        ("untyped-row", "untyped row handed out by a store", store_header, untyped_rows(untyped),
         "return a record with named, typed fields"),
        ("error-cause", "error rebuilt without its cause", site_code, lost_causes,
         "pass the failure on, or make the new one from it (error.within(...), error.shownAs(...))"),
    ]


def markers(text):
    """Line number (1-based) -> (rule key, reason, marker line) for each line a marker allows."""
    lines = text.split("\n")
    allowed = {}
    for index, line in enumerate(lines):
        found = MARKER.search(line)
        if not found:
            continue
        target = index
        if line.lstrip().startswith("//"):  # a marker on a line of its own allows the next code line
            target = index + 1
            while target < len(lines) and (not lines[target].strip() or lines[target].lstrip().startswith("//")):
                target += 1
        allowed.setdefault(target + 1, []).append((found.group(1), found.group(2).strip(), index + 1))
    return allowed


def findings(relative, text, active):
    code = code_only(text)
    allowed = markers(text)
    used = set()
    found = []
    keys = {key for key, *_ in active}
    for line_markers in allowed.values():
        for key, reason, at in line_markers:
            if key not in keys:
                found.append(f"{relative}:{at}: structure-allow names no rule ({key or 'none'})")
            elif not reason:
                found.append(f"{relative}:{at}: structure-allow({key}) gives no reason")
    for key, name, applies, finder, instead in active:
        if not applies(relative):
            continue
        for start in finder(code):
            line = code.count("\n", 0, start) + 1
            marks = [m for m in allowed.get(line, []) if m[0] == key and m[1]]
            if marks:
                used.update(m[2] for m in marks)
                continue
            found.append(f"{relative}:{line}: {name}: {instead}")
    for line_markers in allowed.values():
        for key, reason, at in line_markers:
            if key in keys and reason and at not in used:
                found.append(f"{relative}:{at}: structure-allow({key}) allows nothing here; remove it")
    return sorted(set(found), key=lambda entry: (entry.split(":")[0], int(entry.split(":")[1])))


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
    sources = {}
    for path in sorted((ROOT / "src").rglob("*")):
        if SOURCE.search(path.name):
            sources[path.relative_to(ROOT).as_posix()] = path.read_text(errors="replace")
    untyped = untyped_names(code_only(text) for relative, text in sources.items()
                            if relative.endswith(".h") and relative.startswith(UNTYPED_SOURCES))
    active = rules(untyped)
    problems = []
    for relative, text in sources.items():
        problems += findings(relative, text, active)
    problems += core_folder_cycles()
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} place(s) doing by hand what the route contract, the error mapper or the typed "
              "stores do")
        return 1
    print(f"structure rules hold ({len(active)} rules, core's folders one way)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
