"""Unfinished saves are cleared at start. A save is written into a temporary file that is renamed
over the save's name once whole; a server stopped in between leaves that file behind. At start the
server removes each such file of its save folder, with one "[save] Removed an unfinished save: …"
line before the listening line, and touches nothing else there: a finished save and files that only
look like a temporary save stay. The save folder is the one beside the executable: the test removes
the files it made there."""

import os

from voskel_e2e import LISTENING, Server, check, save_files, server_binary

STAMP = "world-2020-01-02_03-04-05.json"


def a_process_that_cannot_exist():
    """A process number past the system's largest: no running process has it."""
    with open("/proc/sys/kernel/pid_max") as f:
        return int(f.read()) + 1


def main():
    binary = server_binary()
    gone = a_process_that_cannot_exist()
    unfinished = f".{STAMP}.tmp-{gone}-0-0"
    staying = {
        STAMP: '{"version":1}',                              # a finished save
        f".{STAMP}.tmp-{gone}-0-0.part": "x",                # a longer name
        f".world-2020-01-02.json.tmp-{gone}-0-0": "x",       # not a save's name before the mark
        f"{STAMP}.tmp-{gone}-0-0": "x",                      # no leading dot
        "notes.txt": "kept",
    }
    with save_files(binary) as (save_dir, made):
        os.makedirs(save_dir, exist_ok=True)
        for name, text in [(unfinished, "half a document")] + list(staying.items()):
            path = os.path.join(save_dir, name)
            check(not os.path.exists(path), f"{path} already exists")
            with open(path, "w") as f:
                f.write(text)
            made.append(path)

        with Server(binary) as server:
            lines = server.snapshot()
            check(server.proc.poll() is None, "server running")
        removed = [line for line in lines if line.startswith("[save] Removed an unfinished save: ")]
        check(removed == [f"[save] Removed an unfinished save: {os.path.join(save_dir, unfinished)}"],
              f"removal lines: {removed}")
        check(lines.index(removed[0]) < lines.index(LISTENING), "the removal comes before the listening line")
        check(not os.path.exists(os.path.join(save_dir, unfinished)), "the unfinished save is gone")
        for name, text in staying.items():
            path = os.path.join(save_dir, name)
            check(os.path.exists(path), f"{name} stays")
            with open(path) as f:
                check(f.read() == text, f"{name} is unchanged")
    print("ok")


if __name__ == "__main__":
    main()
