#!/usr/bin/python3
"""Prints the slowest compile units of a build, from the build folder's Ninja log.

    scripts/slowest-units.py BUILD_DIR [COUNT] [EARLIER_LOG]

EARLIER_LOG is a copy of BUILD_DIR/.ninja_log taken before the build: the entries it already holds are
left out, so only the units this build compiled are ranked. Each line gives the unit's compile time
and its source path (or the precompiled header) as the build names it.
"""

import os
import re
import sys


def entries(path):
    """The log's lines (start ms, end ms, mtime, output, hash), the last one for each output."""
    last = {}
    try:
        with open(path) as log:
            for line in log:
                fields = line.rstrip("\n").split("\t")
                if line.startswith("#") or len(fields) != 5:
                    continue
                last[fields[3]] = (line, int(fields[1]) - int(fields[0]))
    except FileNotFoundError:
        pass
    return last


def unit_name(output):
    # CMakeFiles/test_world.dir/tests/world/x_test.cpp.o -> tests/world/x_test.cpp
    name = re.sub(r"^CMakeFiles/[^/]+\.dir/", "", output)
    return re.sub(r"\.o$", "", name)


def main():
    build_dir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    earlier = {line for line, _ in entries(sys.argv[3]).values()} if len(sys.argv) > 3 else set()
    units = [
        (ms, unit_name(output))
        for output, (line, ms) in entries(os.path.join(build_dir, ".ninja_log")).items()
        if line not in earlier and output.endswith((".o", ".gch"))
    ]
    if not units:
        print("  no unit was compiled")
        return
    units.sort(reverse=True)
    for ms, name in units[:count]:
        print(f"  {ms / 1000:6.1f} s  {name}")


if __name__ == "__main__":
    main()
