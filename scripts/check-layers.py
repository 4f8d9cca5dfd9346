#!/usr/bin/python3
"""Checks that the source folders depend one way.

    scripts/check-layers.py [--graph]

Every file under shared/src and server/src belongs to one group (shared/src, a folder under server/src,
or main.cpp), and the groups stand in layers, lowest first. A file may include files of
its own group and of groups in lower layers; an include that reaches a group in a higher layer, or a
different group of the same layer, is an error, reported as "file:line: X may not include Y". A file
that belongs to no group is an error too, so a new folder has to be given its place here.

--graph prints the folder graph the includes make (group -> groups it includes) instead of checking.
Exits 1 on any error.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.join(ROOT, "shared", "src")
SERVER = os.path.join(ROOT, "server", "src")

# Lowest first. Groups on one line are side by side: neither may include the other. Every folder under
# server/src is the group of its name; main.cpp, the one file directly in server/src, is "main".
LAYERS = [
    ["shared"],
    ["base"],
    ["registry"],
    ["utils"],
    ["world"],
    ["jobs"],
    ["events"],
    ["faction"],
    ["connections"],
    ["systems"],
    ["commands"],
    ["loop"],
    ["network"],
    ["main"],
]

RANK = {group: rank for rank, line in enumerate(LAYERS) for group in line}
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def group_of(path):
    """The group of a file under shared/src or server/src, or None."""
    if path.startswith(SHARED + os.sep):
        return "shared"
    if not path.startswith(SERVER + os.sep):
        return None
    rel = os.path.relpath(path, SERVER)
    parts = rel.split(os.sep)
    if len(parts) > 1:
        return parts[0] if parts[0] in RANK else None
    return "main" if parts[0] == "main.cpp" else None


def resolve(including, name):
    """The file an include names: beside the including file first, then on the include path."""
    for base in (os.path.dirname(including), SHARED, SERVER):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def sources():
    for top in (SHARED, SERVER):
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


def main(argv):
    graph_only = "--graph" in argv[1:]
    errors = []
    graph = {}
    for path in sources():
        rel = os.path.relpath(path, ROOT)
        source_group = group_of(path)
        if source_group is None:
            errors.append(f"{rel}: belongs to no layer (give it a group in scripts/check-layers.py)")
            continue
        with open(path, encoding="utf-8") as text:
            for number, line in enumerate(text, start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(path, match.group(1))
                if target is None:
                    continue  # not a project file (or a generated one); the compiler reports a missing one
                target_group = group_of(target)
                if target_group is None or target_group == source_group:
                    continue
                graph.setdefault(source_group, set()).add(target_group)
                upward = RANK[target_group] > RANK[source_group]
                sideways = RANK[target_group] == RANK[source_group]
                if upward or sideways:
                    errors.append(f"{rel}:{number}: {source_group} may not include {target_group}"
                                  f" ({match.group(1)})")
    if graph_only:
        for group in sorted(graph, key=lambda g: RANK[g]):
            print(f"{group} -> {', '.join(sorted(graph[group], key=lambda g: RANK[g]))}")
        return 0
    for error in errors:
        print(error)
    if errors:
        print(f"layers: {len(errors)} include(s) against the order "
              + " -> ".join(" | ".join(line) for line in LAYERS))
        return 1
    print("layers: every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
