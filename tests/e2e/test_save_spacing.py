"""Saves are spaced. Ten connections, each with an island of its own, ask for SaveGame again and again
for 60 s, each asking anew as soon as it is answered: the server writes at most 3 files (one save
started every 30 s at most), answers every request with SaveComplete, and no tick of those 60 s
takes over 100 ms, as the tick figures that GetDebugWorldMeta publishes every 200 ticks show.

A sanitizer build is many times slower: against one the tick bound is ten times looser. The save
folder is the one beside the executable: the test removes the files it made there. Takes about 80 s."""

import asyncio
import os
import time

from voskel_e2e import SAVED, Client, Server, check, colonist, embark, is_optimized, run, save_files, server_binary

CLIENTS = 10
SAVING_SECONDS = 60.0
SPACING_SECONDS = 30.0  # the server's spacing of saves
WINDOW_TICKS = 200
STRICT_MAX_TICK_MS = 100.0


async def meta(client, windows):
    """The server's figures: records the tick window last published under the window of the tick
    (a window's figures come out when it ends, under the next window's number). Gives the tick."""
    reply = await client.request("GetDebugWorldMeta")
    fields = reply["DebugWorldMeta"]
    tick, perf = fields[0], fields[7]
    # perf: tick budget, ticks in the window, mean, max, ticks over budget, ...
    windows[tick // WINDOW_TICKS] = (perf[1], perf[2], perf[3], perf[4])
    return tick


async def keep_saving(client, deadline):
    """SaveGame, and again once answered, until the deadline: gives (asked, answered)."""
    asked = answered = 0
    while time.monotonic() < deadline:
        await client.send("SaveGame")
        asked += 1
        # At most one spacing, and then the write, before the answer comes.
        reply = await client.reply(timeout=SPACING_SECONDS + 30)
        check(reply == "SaveComplete", f"SaveGame answered {reply!r}")
        answered += 1
    return asked, answered


async def scenario(server, strict):
    clients = [await Client.open() for _ in range(CLIENTS)]
    for i, client in enumerate(clients):
        await embark(client, f"saver{i}", [colonist("Ada", f"N{i}"), colonist("Bo", f"N{i}")])
    observer = await Client.open()
    windows = {}

    # Start as a statistics window opens, so that the windows published cover the saving alone.
    tick = await meta(observer, windows)
    while tick % WINDOW_TICKS > 3:
        await asyncio.sleep(max(0.02, (WINDOW_TICKS - tick % WINDOW_TICKS) * 0.05 - 0.3))
        tick = await meta(observer, windows)
    first_window = tick // WINDOW_TICKS

    start = len(server.snapshot())
    deadline = time.monotonic() + SAVING_SECONDS

    async def watch():
        while time.monotonic() < deadline:
            await meta(observer, windows)
            await asyncio.sleep(1.0)

    results = await asyncio.gather(watch(), *[keep_saving(client, deadline) for client in clients])
    results = results[1:]
    last_tick = await meta(observer, windows)
    last_window = last_tick // WINDOW_TICKS

    # Every window that the saving touched is published at its end; wait for the last one.
    published_by = time.monotonic() + 120
    while max(windows) < last_window + 1:
        check(time.monotonic() < published_by, "the last statistics window was not published")
        await asyncio.sleep(0.25)
        await meta(observer, windows)

    saved = [line for line in server.snapshot()[start:] if SAVED.match(line)]
    paths = sorted({SAVED.match(line).group(1) for line in saved})
    asked = sum(a for a, _ in results)
    answered = sum(b for _, b in results)
    covered = [windows[k] for k in range(first_window + 1, last_window + 2) if k in windows]
    slowest = max(w[2] for w in covered)
    print(f"{asked} SaveGame asked, {answered} answered, {len(saved)} saves: {paths}", flush=True)
    print(f"{len(covered)} windows of ticks, slowest tick {slowest:.1f} ms, "
          f"mean ticks {[round(w[1], 2) for w in covered]} ms", flush=True)

    for client in clients + [observer]:
        await client.close()
    return paths, saved, asked, answered, covered, slowest


def main():
    binary = server_binary()
    strict = is_optimized(binary)
    with save_files(binary) as (save_dir, made):
        before = set(os.listdir(save_dir)) if os.path.isdir(save_dir) else set()
        with Server(binary) as server:
            paths, saved, asked, answered, covered, slowest = run(scenario(server, strict), timeout=300)
            check(server.proc.poll() is None, "server still running")
        made.extend(paths)
        after = set(os.listdir(save_dir))
        new_files = sorted(after - before)

        check(asked >= CLIENTS * 2, f"the clients asked again after their answers: {asked}")
        check(answered == asked, f"{answered} of {asked} requests answered")
        check(1 <= len(saved) <= 3, f"{len(saved)} saves in {SAVING_SECONDS:.0f} s")
        check(len(new_files) == len(paths) and len(new_files) <= 3, f"files made: {new_files}")
        check(all(os.path.getsize(p) > 0 for p in paths), "every save is on disk")
        # 60 s are six windows of ticks on time; a sanitizer build's slower ticks make fewer.
        check(len(covered) >= (int(SAVING_SECONDS * 20 / WINDOW_TICKS) if strict else 1),
              f"tick windows seen: {len(covered)}")
        # A sanitizer build runs many times slower: the bound is ten times looser.
        bound = STRICT_MAX_TICK_MS if strict else STRICT_MAX_TICK_MS * 10
        check(slowest <= bound, f"a tick took {slowest:.1f} ms (bound {bound:.0f} ms)")
    print("ok")


if __name__ == "__main__":
    main()
