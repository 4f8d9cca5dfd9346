"""Start-up of the real binary: options, data-directory choice, registry line, save file, listener."""

import os
import shutil
import socket
import tempfile

from voskel_e2e import Server, base_env, check, run_to_exit, server_binary, wait_port_free

REPO_DATA = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "data"))
NO_ENTITIES = "data directory '{}' does not contain an 'entities' subdirectory (or it is not a directory)"
IGNORING = "Ignoring unknown argument '{}'"
NOT_BESIDE = [
    "could not find game data directory (expected `data/entities` next to the executable).",
    "Release: place a `data` directory next to the server binary (same as `save/`).",
    "Or set VOSKEL_DATA_DIR or pass --data-dir <path>.",
]


def main():
    binary = server_binary()
    tmp = tempfile.mkdtemp(prefix="voskel_e2e_startup_")
    try:
        empty = os.path.join(tmp, "empty")
        os.makedirs(empty)
        filed = os.path.join(tmp, "filed")
        os.makedirs(filed)
        with open(os.path.join(filed, "entities"), "w") as f:
            f.write("a file, not a directory")
        bare = os.path.join(tmp, "bare")
        for sub in ("entities", "recipes", "faction_goals"):
            os.makedirs(os.path.join(bare, sub))
        garbage = os.path.join(tmp, "garbage.json")
        with open(garbage, "w") as f:
            f.write("this is not a save file")
        lone_dir = os.path.join(tmp, "bin")
        os.makedirs(lone_dir)
        lone_binary = os.path.join(lone_dir, "voskel-server")
        shutil.copy2(binary, lone_binary)

        # (name, binary, args, extra environment, expected stderr lines or a check on them)
        failing = [
            ("--load without value", binary, ["--load"], {}, ["--load requires a file path argument"]),
            ("--data-dir without value", binary, ["x", "--data-dir"], {}, ["--data-dir requires a path argument"]),
            ("option without entities", binary, ["--data-dir", empty], {},
             ["Event system initialized", NO_ENTITIES.format(empty)]),
            ("entities is a plain file", binary, ["--data-dir", filed], {},
             ["Event system initialized", NO_ENTITIES.format(filed)]),
            ("the value after --data-dir is taken as it is", binary, ["--data-dir", "--load", garbage], {},
             [IGNORING.format(garbage), "Event system initialized", NO_ENTITIES.format("--load")]),
            ("last --data-dir wins", binary, ["--data-dir", REPO_DATA, "--data-dir", empty], {},
             ["Event system initialized", NO_ENTITIES.format(empty)]),
            ("variable without entities, no fall-back", binary, [], {"VOSKEL_DATA_DIR": empty},
             ["Event system initialized", NO_ENTITIES.format(empty)]),
            ("nothing beside the executable", lone_binary, [], {}, ["Event system initialized", *NOT_BESIDE]),
            ("empty variable counts as unset", lone_binary, [], {"VOSKEL_DATA_DIR": ""},
             ["Event system initialized", *NOT_BESIDE]),
        ]
        for name, exe, args, env, expected in failing:
            status, lines = run_to_exit(exe, args, base_env(**env))
            check(status != 0, f"{name}: exit status {status}")
            check(lines == expected, f"{name}: got {lines!r}")

        # The registry line comes before a save-file failure.
        status, lines = run_to_exit(binary, ["--data-dir", REPO_DATA, "--load", os.path.join(tmp, "missing.json")])
        check(status != 0, "missing save: status")
        check(len(lines) == 3 and lines[0] == "Event system initialized" and lines[1].startswith("Registry loaded: "),
              f"missing save: {lines!r}")
        check(lines[2].startswith(f"Failed to read save file '{os.path.join(tmp, 'missing.json')}': "),
              f"missing save: {lines!r}")

        # A save path that opens but cannot be read is a read failure too, reported like a missing file.
        for name, path, reason in [("directory", tmp, "Is a directory")]:
            status, lines = run_to_exit(binary, ["--data-dir", REPO_DATA, "--load", path])
            check(status == 1, f"{name} as save: status {status}")
            check(lines[2:] == [f"Failed to read save file '{path}': {reason}"], f"{name} as save: {lines!r}")

        status, lines = run_to_exit(binary, ["--data-dir", REPO_DATA, "--load", garbage])
        check(status != 0, "bad save: status")
        check(lines[-1].startswith(f"Failed to load save file '{garbage}': "), f"bad save: {lines!r}")

        # A data directory without the game's own definitions is refused at start.
        status, lines = run_to_exit(binary, ["--data-dir", bare])
        check(status != 0, "bare data: status")
        check(lines[:2] == ["Event system initialized", "Registry loaded: 0 entities, 0 recipes"], f"bare: {lines!r}")
        check(len(lines) == 3 and lines[2].startswith("data directory is missing required definition '"),
              f"bare data: {lines!r}")

        # Starting: the option wins over the variable; the default is "data" beside the executable.
        # Every ignored argument is named, in command-line order, before the start goes on; a
        # misspelt option starts a fresh world, and says so.
        for name, args, env, ignored in [
            ("option over variable", ["--data-dir", REPO_DATA], {"VOSKEL_DATA_DIR": empty}, []),
            ("variable", [], {"VOSKEL_DATA_DIR": REPO_DATA}, []),
            ("beside the executable", [], {"VOSKEL_DATA_DIR": ""}, []),
            ("equals form ignored", ["--load=" + garbage], {}, ["--load=" + garbage]),
            ("misspelt option", ["--laod", garbage], {}, ["--laod", garbage]),
            ("ignored around options", ["-v", "--data-dir", REPO_DATA, "line\nbreak"], {},
             ["-v", "line\\nbreak"]),
        ]:
            with Server(binary, args, base_env(**env)) as server:
                lines = server.snapshot()
                n = len(ignored)
                check(lines[:n] == [IGNORING.format(arg) for arg in ignored], f"{name}: {lines!r}")
                check(lines[n] == "Event system initialized", f"{name}: {lines!r}")
                check(lines[n + 1].startswith("Registry loaded: ") and lines[n + 1].endswith(" recipes"),
                      f"{name}: {lines!r}")
                check(lines[n + 2] == "Server listening on 0.0.0.0:8080", f"{name}: {lines!r}")

        # Port in use.
        wait_port_free()
        holder = socket.socket()
        # Address reuse, like the server: a connection of an earlier test in TIME_WAIT must not count.
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            holder.bind(("0.0.0.0", 8080))
            holder.listen(1)
            status, lines = run_to_exit(binary, ["--data-dir", REPO_DATA], wait_free=False)
        finally:
            holder.close()
        check(status != 0, "bind: status")
        check(lines[-1].startswith("Failed to bind: "), f"bind: {lines!r}")
        check(not any(l.startswith("Server listening") for l in lines), f"bind: {lines!r}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
