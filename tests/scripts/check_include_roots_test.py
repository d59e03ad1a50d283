#!/usr/bin/env python3
"""The include-root check asks a real compiler what each target reaches and reports every target,
test binaries and tools included, whose root strays from its links.

Usage: check_include_roots_test.py [COMPILER]"""
import json
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_include_roots.py"
COMPILER = sys.argv[1] if len(sys.argv) > 1 else "c++"
LINKS = {  # target: (library folder, direct links), as the configure step records them
    "base": ("base", []),
    "lower": ("lower", ["base"]),
    "feature_a": ("feature_a", ["lower"]),
    "feature_b": ("feature_b", ["lower"]),
    "test_support": ("", ["base"]),
    "test_lower": ("", ["lower", "test_support"]),
    "test_feature_a": ("", ["feature_a", "test_support"]),
    "tool": ("", ["feature_b"]),
}
ROOTS = {  # what the build's roots hold when they follow the links
    "base": ["base"],
    "lower": ["lower", "base"],
    "feature_a": ["feature_a", "lower", "base"],
    "feature_b": ["feature_b", "lower", "base"],
    "test_support": ["base"],
    "test_lower": ["lower", "base"],
    "test_feature_a": ["feature_a", "lower", "base"],
    "tool": ["feature_b", "lower", "base"],
}


def link_folder(tree, target, folder):
    (tree.build / "include-roots" / target / folder).symlink_to(tree.root / "src" / folder)


def add_compile_option(target, option):
    def change(tree):
        for entry in tree.commands:
            if f"/{target}.dir/" in entry["command"]:
                entry["command"] = entry["command"].replace(" -std=", f" {option} -std=")
    return change


def add_target_without_root(tree):
    tree.commands.append({"directory": str(tree.build), "file": str(tree.root / "src/main.cpp"),
                          "command": f"{COMPILER} -std=c++23 -o CMakeFiles/stray.dir/main.cpp.o -c {tree.root}/src/main.cpp"})


CASES = [  # (what, change to the correct build, the problems the check must name; none: it passes)
    ("roots that follow the links", lambda tree: None, []),
    ("a test root holding a folder the test does not link",
     lambda tree: link_folder(tree, "test_feature_a", "feature_b"),
     ["test_feature_a can include headers of feature_b, which it does not link"]),
    ("a tool's root holding a folder above its library", lambda tree: link_folder(tree, "tool", "feature_a"),
     ["tool can include headers of feature_a, which it does not link"]),
    ("src/ as a test's include path", add_compile_option("test_lower", "-I{root}/src"),
     ["test_lower can include headers of feature_a, which it does not link",
      "test_lower can include headers of feature_b, which it does not link"]),
    ("a library's root missing a folder it links",
     lambda tree: (tree.build / "include-roots/feature_a/lower").unlink(),
     ["feature_a links lower but cannot include its headers"]),
    ("a target compiling sources outside the recorded links", add_target_without_root,
     ["stray compiles sources but has no include root"]),
]


class Tree:
    """A source tree of four libraries and a build of them whose roots follow the links."""

    def __init__(self, tmp):
        self.root, self.build = tmp / "source", tmp / "build"
        for folder in ("base", "lower", "feature_a", "feature_b"):
            (self.root / "src" / folder).mkdir(parents=True)
            (self.root / "src" / folder / f"{folder}.h").write_text("#pragma once\n")
        (self.root / "src/main.cpp").write_text("int main() {}\n")
        self.build.mkdir()
        (self.build / "include-roots.json").write_text(
            json.dumps({name: {"folder": folder, "links": links} for name, (folder, links) in LINKS.items()}))
        self.commands = []
        for target, folders in ROOTS.items():
            (self.build / "include-roots" / target).mkdir(parents=True)
            for folder in folders:
                link_folder(self, target, folder)
            self.commands.append({
                "directory": str(self.build), "file": str(self.root / "src/main.cpp"),
                "command": f"ccache {COMPILER} -I{self.build}/include-roots/{target} -std=c++23 -O2 "
                           f"-o CMakeFiles/{target}.dir/main.cpp.o -c {self.root}/src/main.cpp"})

    def check(self):
        text = json.dumps(self.commands).replace("{root}", str(self.root))
        (self.build / "compile_commands.json").write_text(text)
        return subprocess.run([sys.executable, str(SCRIPT), str(self.root), str(self.build)],
                              capture_output=True, text=True)


failures = 0
for what, change, expected in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        tree = Tree(pathlib.Path(tmp))
        change(tree)
        run = tree.check()
        reported = run.stdout.splitlines()[:-1]  # the last line sums up
        if run.returncode != (1 if expected else 0) or reported != expected:
            failures += 1
            print(f"FAIL {what}: exit {run.returncode}\n{run.stdout}{run.stderr}")
print("ok" if not failures else f"{failures} failure(s)")
sys.exit(1 if failures else 0)
