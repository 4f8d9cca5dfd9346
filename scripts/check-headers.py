#!/usr/bin/python3
"""Checks that every header compiles on its own.

    scripts/check-headers.py [-B BUILD_DIR] [-j JOBS] [HEADER ...]

For each header under shared/src, server/src and tests (tests/e2e aside), a unit holding only
`#include "<header>"` is compiled with -fsyntax-only and the flags the build gives the units beside
it, read from BUILD_DIR/compile_commands.json (default build/release; it exists once cmake has
configured the folder, before anything is built). The precompiled header is left out of those flags:
a header that compiles only because the precompiled header or an earlier include brought in what it
uses breaks the unit that first includes it alone, so each header must include what it uses.

A header that passed is not compiled again while its flags and every file it read (as the compiler's
dependency list names them, the compiler itself included) keep their size and time stamp; the record
is BUILD_DIR/check-headers.json, and --all ignores it.

HEADER names limit the check to those files. Every header that fails is named, with the first lines
the compiler said about it. Exits 1 if any header fails, 2 if the flags cannot be found.
"""

import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Where headers live; a header takes the flags of the units in its folder: the shared and the server's
# code builds into the library, the tests' helpers with the tests' flags (GoogleTest, tests/ on the
# include path).
FOLDERS = [os.path.join(ROOT, "shared", "src"), os.path.join(ROOT, "server", "src"), os.path.join(ROOT, "tests")]
SKIPPED = [os.path.join(ROOT, "tests", "e2e")]
HEADER_SUFFIXES = (".hpp", ".h")
# Lines of compiler output shown per failing header; the first error names what is missing.
SHOWN_LINES = 25


def under(path, folder):
    return path.startswith(folder + os.sep)


def unit_flags(command):
    """A unit's compile command without its input, output, dependency file and precompiled header."""
    args = shlex.split(command)
    kept = [args[0]]
    skip_next = False
    for arg in args[1:]:
        if skip_next:
            skip_next = False
            continue
        if arg in ("-o", "-c", "-include", "-MF", "-MT", "-MQ", "-x"):
            skip_next = True
            continue
        if arg in ("-MD", "-MMD", "-Winvalid-pch") or arg.startswith("-include"):
            continue
        kept.append(arg)
    return kept


def flags_by_folder(build_dir):
    """For each header folder, the flags of the first unit under it in the compile commands."""
    path = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(path) as f:
            commands = json.load(f)
    except FileNotFoundError:
        print(f"{path} not found: configure the build folder first (cmake -S . -B {build_dir} ...)", file=sys.stderr)
        sys.exit(2)
    found = {}
    for entry in commands:
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        for folder in FOLDERS:
            if folder not in found and under(source, folder) and source.endswith(".cpp"):
                found[folder] = (entry["directory"], unit_flags(entry["command"]))
    missing = [folder for folder in FOLDERS if folder not in found]
    if missing:
        print(f"no compile command in {path} for a unit under {', '.join(missing)}", file=sys.stderr)
        sys.exit(2)
    return found


def headers():
    """Every header to check, with the folder whose flags it takes."""
    result = []
    for folder in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames[:] = sorted(d for d in dirnames if os.path.join(dirpath, d) not in SKIPPED)
            for name in sorted(filenames):
                if name.endswith(HEADER_SUFFIXES):
                    result.append((os.path.join(dirpath, name), folder))
    return result


def stamp(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return [st.st_size, st.st_mtime_ns]


def dependencies(make_rule, directory):
    """The files a compiler's dependency rule names (a make rule, continued over lines), with their stamps."""
    text = make_rule.replace("\\\n", " ")
    files = text.split(":", 1)[1].split() if ":" in text else []
    paths = {os.path.normpath(os.path.join(directory, f)) for f in files}
    return {path: stamp(path) for path in paths}


def unchanged(record, flags):
    return (record is not None and record.get("flags") == flags and
            all(stamp(path) == known for path, known in record.get("deps", {}).items()))


def check(header, directory, flags):
    """(the compiler's complaint about a unit that includes only this header or None, its record)."""
    unit = f'#include "{header}"\n'
    with tempfile.NamedTemporaryFile(mode="r", suffix=".d") as deps:
        run = subprocess.run(flags + ["-fsyntax-only", "-MD", "-MF", deps.name, "-MT", "unit", "-x", "c++", "-"],
                             input=unit, cwd=directory, capture_output=True, text=True)
        rule = deps.read()
    if run.returncode != 0:
        return (run.stderr or run.stdout).strip() or f"compiler exited with {run.returncode}", None
    files = dependencies(rule, directory)
    compiler = os.path.realpath(flags[0])
    files[compiler] = stamp(compiler)
    return None, {"flags": flags, "deps": files}


def load_records(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def save_records(path, records):
    with tempfile.NamedTemporaryFile(mode="w", dir=os.path.dirname(path), delete=False) as f:
        json.dump(records, f)
    os.replace(f.name, path)


def main():
    parser = argparse.ArgumentParser(description="Checks that every header compiles on its own.")
    parser.add_argument("-B", "--build-dir", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--all", action="store_true", help="compile every header, passed before or not")
    parser.add_argument("only", nargs="*", metavar="HEADER")
    options = parser.parse_args()

    build_dir = os.path.abspath(options.build_dir)
    flags = flags_by_folder(build_dir)
    todo = headers()
    if options.only:
        wanted = {os.path.abspath(h) for h in options.only}
        todo = [(h, folder) for h, folder in todo if h in wanted]
    record_path = os.path.join(build_dir, "check-headers.json")
    records = {} if options.all else load_records(record_path)
    started = time.monotonic()
    failures = []
    compiled = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        runs = {}
        for h, folder in todo:
            directory, header_flags = flags[folder]
            if not unchanged(records.get(h), header_flags):
                runs[pool.submit(check, h, directory, header_flags)] = h
        compiled = len(runs)
        for run in concurrent.futures.as_completed(runs):
            complaint, record = run.result()
            header = runs[run]
            records.pop(header, None)
            if complaint is not None:
                failures.append((header, complaint))
            else:
                records[header] = record
    save_records(record_path, records)
    seconds = time.monotonic() - started
    for header, complaint in sorted(failures):
        lines = complaint.splitlines()
        print(f"{os.path.relpath(header, ROOT)} does not compile on its own:")
        for line in lines[:SHOWN_LINES]:
            print(f"    {line}")
        if len(lines) > SHOWN_LINES:
            print(f"    ... ({len(lines) - SHOWN_LINES} more lines)")
    if failures:
        print(f"{len(failures)} of {len(todo)} headers do not compile on their own ({seconds:.0f} s)")
        return 1
    print(f"all {len(todo)} headers compile on their own ({compiled} compiled, {seconds:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
