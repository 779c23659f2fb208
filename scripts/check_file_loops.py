#!/usr/bin/env python3
"""Finds loops between the project's source files, so that each file depends only on files
below it.

    scripts/check_file_loops.py [BUILD_DIR]

Each header and each source file is a node. A file depends on the project headers it
includes (#include "..."), and, with a build folder, a source file depends on the source
files whose object files define a symbol its own object file uses (nm: a name the one
leaves undefined and the other defines strongly; inline code and templates are weak and
show up as includes instead). Qt's generated files (moc) are left out. The folders searched
are those of the libraries and programs; tests/ and bench/ sit above everything.

Every group of files that reach each other is printed with the edges inside it; ALLOWED
names the groups that may stay, each with its reason (the include-only reading, without a
build folder, sees fewer). Exit status 0 when no other group is found, 1 otherwise.
"""
import json
import os
import re
import subprocess
import sys
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FOLDERS = ["common", "mbus", "station", "station_app", "viewer", "tableview", "tools/meter_simulator"]
SOURCE_EXTENSIONS = (".h", ".hpp", ".hh", ".hxx", ".cpp", ".cc", ".cxx")
ALLOWED = {
    frozenset({"viewer/main_window.cpp", "viewer/main_window_output.cpp"}):
        "one class: the viewer's main window keeps its output commands in a second file",
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def node_of(path):
    """The node of a project file: its path from the root."""
    return os.path.relpath(path, ROOT)


def project_files():
    files = []
    for folder in FOLDERS:
        for dirpath, _dirs, names in os.walk(os.path.join(ROOT, folder)):
            files += [os.path.join(dirpath, n) for n in names if n.endswith(SOURCE_EXTENSIONS)]
    return sorted(files)


def include_edges(files, edges):
    known = set(files)
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            for base in (ROOT, os.path.dirname(path)):
                target = os.path.normpath(os.path.join(base, name))
                if target in known:
                    edges[node_of(path)][node_of(target)].add("includes " + name)
                    break


def object_of(command):
    """The object file a compile command writes (its -o argument)."""
    words = command.split()
    for i, word in enumerate(words[:-1]):
        if word == "-o":
            return words[i + 1]
    return None


def defined_and_used(obj):
    out = subprocess.run(["nm", "-P", obj], capture_output=True, text=True, check=True).stdout
    defined, used = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            used.add(name)
        elif kind in "TDBRGS":
            defined.add(name)
    return defined, used


def symbol_edges(build, files, edges):
    commands = os.path.join(build, "compile_commands.json")
    if not os.path.exists(commands):
        sys.exit(f"{commands} is missing: build first (scripts/build.sh {build})")
    known = set(files)
    objects = {}
    with open(commands, encoding="utf-8") as f:
        for entry in json.load(f):
            source = os.path.normpath(entry["file"])
            if source not in known:
                continue
            output = entry.get("output") or object_of(entry["command"])
            if not output:
                continue
            obj = os.path.join(entry["directory"], output)
            if os.path.exists(obj):
                objects[obj] = node_of(source)
    definer = {}
    uses = []
    for obj, node in objects.items():
        defined, used = defined_and_used(obj)
        for name in defined:
            definer.setdefault(name, node)
        uses.append((node, used))
    names = defaultdict(set)
    for node, used in uses:
        for name in used:
            other = definer.get(name)
            if other and other != node:
                names[(node, other)].add(name)
    for (node, other), symbols in names.items():
        shown = demangle(sorted(symbols)[:3])
        edges[node][other].add("uses " + ", ".join(shown) + (" ..." if len(symbols) > 3 else ""))


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def loops(edges):
    """Strongly connected groups of more than one node (Tarjan)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]
    nodes = sorted(set(edges) | {t for targets in edges.values() for t in targets})

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
            if w == v:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in nodes:
        if v not in index:
            visit(v)
    return groups


def main():
    files = [os.path.normpath(f) for f in project_files()]
    edges = defaultdict(lambda: defaultdict(set))
    include_edges(files, edges)
    if len(sys.argv) > 1:
        symbol_edges(os.path.abspath(sys.argv[1]), files, edges)
    failed = False
    found = loops(edges)
    for group in found:
        reason = ALLOWED.get(frozenset(group))
        print(("allowed loop (" + reason + "):") if reason else "loop:")
        for node in group:
            for target in sorted(edges[node]):
                if target in group and target != node:
                    print(f"  {node} -> {target}: {'; '.join(sorted(edges[node][target]))}")
        failed = failed or not reason
    for group in set(ALLOWED) - {frozenset(g) for g in found}:
        print("allowed loop no longer found (its line can go): " + ", ".join(sorted(group)))
    if not failed:
        print("No loop between files" + (" but the allowed ones" if found else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
