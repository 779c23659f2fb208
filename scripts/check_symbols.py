#!/usr/bin/env python3
"""Checks that no strong symbol is defined twice across the project's static libraries, so
that one name has one meaning in any program, test or tool that links several of them.

    scripts/check_symbols.py [BUILD_DIR]

Every static library of the build (lib*.a, the tests' support library included) is read
with nm; a symbol that two object files define strongly (code, data, read-only data or
zeroed data; inline code and template instances are weak and may repeat) is a duplicate.
Each library keeps its names in a namespace of its own, so there is none: exit status 0
when no name is defined twice, 1 otherwise.
"""
import glob
import os
import subprocess
import sys
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
STRONG = set("TDBRGS")


def libraries(build):
    found = glob.glob(os.path.join(build, "**", "lib*.a"), recursive=True)
    return sorted(p for p in found if "_deps" not in p.split(os.sep))


def strong_definitions(library):
    """(object file, mangled name) for every strong definition in the library."""
    out = subprocess.run(["nm", "-A", "-P", "--defined-only", library], capture_output=True, text=True,
                         check=True).stdout
    found = []
    for line in out.splitlines():
        # "lib.a[object.o]: name T value size"
        where, _, rest = line.partition(": ")
        parts = rest.split()
        if len(parts) >= 2 and parts[1] in STRONG:
            found.append((where, parts[0]))
    return found


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return dict(zip(names, out.splitlines()))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    libs = libraries(build)
    if not libs:
        sys.exit(f"No static library under {build}: build first")
    definers = defaultdict(list)
    for library in libs:
        for where, name in strong_definitions(library):
            definers[name].append(os.path.relpath(where, build))
    twice = {name: places for name, places in definers.items() if len(places) > 1}
    shown = demangle(sorted(twice))
    for name in sorted(twice, key=lambda n: shown[n]):
        print(f"defined {len(twice[name])} times: {shown[name]}")
        for place in twice[name]:
            print(f"  {place}")
    print(f"{len(libs)} libraries; {len(twice)} names defined more than once")
    return 1 if twice else 0


if __name__ == "__main__":
    sys.exit(main())
