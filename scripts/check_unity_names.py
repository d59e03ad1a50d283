#!/usr/bin/env python3
"""Fails when two sources of one target declare the same file-local name.

usage: check_unity_names.py SOURCE_DIR BUILD_DIR

The build compiles each target's sources in unity batches (several .cpp files included into one
translation unit), and which files share a batch changes whenever a file is added. Names a file
keeps to itself (in an anonymous namespace, `static` at namespace scope, const and constexpr
variables, types defined in the .cpp, aliases and typedefs, macros left defined) then meet the
names of the other files of the batch: the same name twice stops the build only when the batch
boundaries happen to put the two files together, or, for two functions whose parameters differ,
makes them overloads of each other, so that a call may silently reach the other file's helper.
Each such name must therefore be unique among all the sources of its target (each library folder
under src/, each test binary, tool and fuzz target), whatever the batches are today. An alias
repeated word for word (`namespace fs = std::filesystem;`) declares the same thing twice, which
C++ allows, and is left alone.

The sources of each target are read from the batches the build configured (the unity files under
CMakeFiles/<target>.dir/Unity/); a source kept out of the batches is compiled alone and not
checked. A build configured with -DCMAKE_UNITY_BUILD=OFF has no batches and nothing to check.
"""
import collections
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_structure import code_only  # noqa: E402

UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)
DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)
DEFINE = re.compile(r"^[ \t]*#[ \t]*(define|undef)[ \t]+(\w+)", re.M)
ATTRIBUTE = re.compile(r"\[\[.*?\]\]|\balignas\s*\([^)]*\)")
TYPE_HEAD = re.compile(r"^(?:(?:static|inline|constexpr|const|typedef)\s+)*"
                       r"(struct|class|union|enum(?:\s+(?:class|struct))?)\b\s*(\w*)")
ALIAS_HEAD = re.compile(r"^(?:using\s+(\w+)\s*=|namespace\s+(\w+)\s*=)")
NOT_DECLARED_HERE = re.compile(r"^(?:using|static_assert|friend|extern\s*\"|template\s*<\s*>|return)\b")


def batches(build):
    """Target name -> the sources its unity batches include."""
    sources = collections.defaultdict(set)
    for unity in sorted(build.glob("**/CMakeFiles/*.dir/Unity/unity_*.cxx")):
        target = unity.parent.parent.name[:-len(".dir")]
        sources[target].update(UNITY_INCLUDE.findall(unity.read_text(errors="replace")))
    return sources


def strip_template(head):
    """The head without a leading template<...> parameter list."""
    head = head.lstrip()
    if not re.match(r"template\s*<", head):
        return head
    depth = 0
    for index, char in enumerate(head):
        if char == "<":
            depth += 1
        elif char == ">":
            depth -= 1
            if depth == 0:
                return strip_template(head[index + 1:])
    return ""


def declared_name(head):
    """The name a function or variable declaration head declares, or None (a macro call, an out-of-line
    member, an operator)."""
    depth = 0
    end = len(head)
    for index, char in enumerate(head):
        if char in "<":
            depth += 1
        elif char == ">" and depth:
            depth -= 1
        elif depth == 0 and char in "(={[":
            end = index
            break
    found = re.search(r"(::\s*)?(~?[A-Za-z_]\w*)\s*$", head[:end])
    if not found or found.group(1) or found.group(2).startswith("operator") or not head[:found.start()].strip():
        return None  # qualified, an operator, or nothing before it: no type, so a macro's call
    return found.group(2)


def enumerators(body):
    names = []
    for part in body.split(","):
        found = re.match(r"\s*(\w+)", part)
        if found:
            names.append(found.group(1))
    return names


def file_local_names(text):
    """(name, kind, line) for each name the source keeps to itself at namespace scope."""
    names = []
    macros = {}
    for found in DEFINE.finditer(text):
        if found.group(1) == "define":
            macros[found.group(2)] = text.count("\n", 0, found.start()) + 1
        else:
            macros.pop(found.group(2), None)
    names += [(name, "macro", line) for name, line in macros.items()]

    code = DIRECTIVE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), code_only(text))
    scopes = []  # "namespace", "anonymous", "linkage" or a block (a list: its kind and where its body starts)
    statement_start = 0
    parens = 0

    def at_file_scope():
        return all(isinstance(scope, str) for scope in scopes)

    def record(head, at, kind_of_end, body=None):
        line = code.count("\n", 0, at + len(head) - len(head.lstrip())) + 1
        head = strip_template(ATTRIBUTE.sub(" ", head)).strip()
        if not head or NOT_DECLARED_HERE.match(head) and not ALIAS_HEAD.match(head):
            return
        hidden = "anonymous" in scopes
        alias = ALIAS_HEAD.match(head)
        if alias:
            names.append((alias.group(1) or alias.group(2), "alias " + " ".join(head[alias.end():].split()), line))
            return
        if re.match(r"typedef\b", head) and kind_of_end == ";":
            found = re.search(r"\(\s*\*\s*(\w+)\s*\)|(\w+)\s*(?:\[[^\]]*\]\s*)?$", head)
            if found:
                names.append((found.group(1) or found.group(2), "alias " + " ".join(head.split()), line))
            return
        typed = TYPE_HEAD.match(head)
        if typed and (kind_of_end == "{" or not re.search(r"\w\s+\w", head[typed.end():])):
            if kind_of_end == "{":  # a definition; a declaration alone names the type defined elsewhere
                if typed.group(2):
                    names.append((typed.group(2), "type", line))
                if body is not None and typed.group(1) == "enum":
                    names.extend((name, "enumerator", line) for name in enumerators(body))
            return
        name = declared_name(head)
        if not name:
            return
        specifiers = head[:head.find(name)]
        kind = "function" if re.match(r"\s*\(", head[head.find(name) + len(name):]) else "variable"
        if hidden or re.search(r"\bstatic\b", specifiers):
            names.append((name, kind, line))
        elif re.search(r"\b(?:const|constexpr)\b", specifiers) and not re.search(r"\b(?:extern|inline)\b", specifiers):
            names.append((name, "variable", line))

    index = 0
    while index < len(code):
        char = code[index]
        if char == "(":
            parens += 1
        elif char == ")":
            parens = max(parens - 1, 0)
        elif char == "{":
            head = code[statement_start:index]
            if at_file_scope() and parens == 0 and not re.search(r"(?<![=!<>])=(?!=)", head):
                stripped = head.strip()
                if re.fullmatch(r"(?:inline\s+)?namespace", stripped):
                    scopes.append("anonymous")
                elif re.fullmatch(r"(?:inline\s+)?namespace\s+[\w:]+", stripped):
                    scopes.append("namespace")
                elif re.fullmatch(r'extern\s*"\s*"', stripped):
                    scopes.append("linkage")
                else:
                    scopes.append(["block", index + 1, head, statement_start])
                statement_start = index + 1
            else:
                scopes.append(["inner", index + 1, None, None])
        elif char == "}":
            scope = scopes.pop() if scopes else "namespace"
            if isinstance(scope, list) and scope[0] == "block":
                record(scope[2], scope[3], "{", code[scope[1]:index])
            if at_file_scope() and (not isinstance(scope, list) or scope[0] == "block"):
                statement_start = index + 1
                parens = 0
        elif char == ";" and at_file_scope() and parens == 0:
            record(code[statement_start:index], statement_start, ";")
            statement_start = index + 1
        index += 1
    return names


def clashes(source_dir, build):
    found = []
    for target, sources in sorted(batches(build).items()):
        seen = collections.defaultdict(list)
        for source in sorted(sources):
            path = pathlib.Path(source)
            if not path.is_file():
                continue
            for name, kind, line in sorted(set(file_local_names(path.read_text(errors="replace")))):
                seen[name].append((source, line, kind))
        for name, places in sorted(seen.items()):
            files = {source for source, _, _ in places}
            kinds = {kind for _, _, kind in places}
            if len(files) > 1 and not (len(kinds) == 1 and kinds.pop().startswith("alias ")):
                where = ", ".join(f"{shown(source_dir, source)}:{line} ({kind.split(' ')[0]})" for source, line, kind in places)
                found.append(f"{target}: {name} is kept to itself by more than one file: {where}")
    return found


def shown(source_dir, source):
    path = pathlib.Path(source)
    return path.relative_to(source_dir).as_posix() if path.is_relative_to(source_dir) else source


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    source_dir, build = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2])
    targets = batches(build)
    problems = clashes(source_dir, build)
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} file-local name(s) declared in more than one source of a target: a unity batch "
              "that holds both files fails to build or mixes them up; rename all but one")
        return 1
    print(f"file-local names unique within each of {len(targets)} targets "
          f"({sum(len(s) for s in targets.values())} batched sources)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
