#!/usr/bin/python3
"""The worst world a client can make within the server's bounds: 2,000 islands (the world's bound),
and the world's bound of placed things spent by many names, island after island filled to its
area's bounds (1,024 zones of every type, forestry zones replanting, 4,096 planting sites, 1,024
blueprints) until the world refuses, with every island's colonists at work. Reports the server's
resident memory, the tick's mean and maximum over windows of 200 ticks, the stall of a SaveGame
(the largest tick of the window it falls in), the save's size, and the time a `--load` of that save
takes before the server listens, with the tick's figures after it.

Run by hand against an optimized build, in a network namespace of its own (as root):
  unshare -n sh -c 'ip link set lo up && /usr/bin/python3 bench/worst_world.py build/release/voskel-server'
"""

import asyncio
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from voskel_e2e import Server, open_from, rss_mb, save_files, save_game  # noqa: E402

ISLANDS = 2000
MAX_ZONES, MAX_SITES, MAX_BLUEPRINTS = 1024, 4096, 1024
BUDGET_SPENT = "The world holds too many placed things (at most 250000)"
ZONE_TYPES = ["Forestry", "Harvest", "Haul", "Stockpile"]
MAP_W, MAP_H = 48, 36
WINDOW_TICKS = 200
FILLED_AT_ONCE = 16


async def pipelined(client, messages, until, timeout=600):
    """Sends every message, then `until`, reading the answers meanwhile; gives those read before
    `until`'s own."""
    answers = []

    async def read():
        deadline = time.monotonic() + timeout
        while True:
            answer = await client.reply(timeout=max(deadline - time.monotonic(), 1))
            if answer == "Pong" or (isinstance(answer, dict) and "Pong" in answer):
                return
            answers.append(answer)

    reader = asyncio.create_task(read())
    for m in messages:
        await client.send(m)
    await client.send(until)
    await reader
    return answers


def fill(area, seed):
    out = []
    for i in range(MAX_ZONES):
        x, y = (i * 7 + seed) % MAP_W, (i * 5 + seed) % MAP_H
        out.append({"CreateZone": [area, x, y, MAP_W - x, MAP_H - y, ZONE_TYPES[i % 4], True]})
    for i in range(MAX_SITES):
        out.append({"CreatePlanting": [area, "PlantedTree", i % MAP_W, (i // MAP_W + seed) % MAP_H]})
    for i in range(MAX_BLUEPRINTS):
        out.append({"CreateConstruction": [area, "Workbench", i % (MAP_W - 1), (i // (MAP_W - 1) + seed) % MAP_H]})
    return out


async def meta(client):
    return (await client.request("GetDebugWorldMeta", timeout=120))["DebugWorldMeta"]


async def windows(client, count):
    """(mean ms, max ms, ticks over budget, entities) of the next `count` whole windows."""
    out = []
    seen = (await meta(client))[0] // WINDOW_TICKS + 1
    while len(out) < count:
        await asyncio.sleep(1.0)
        m = await meta(client)
        if m[0] // WINDOW_TICKS > seen:
            seen = m[0] // WINDOW_TICKS
            out.append((round(m[7][2], 2), round(m[7][3], 2), m[7][4], m[4]))
    return out


async def build(server):
    maker = await open_from("127.0.0.2")
    started = time.monotonic()
    messages = []
    for i in range(ISLANDS):
        messages += [{"Connect": [f"p{i}"]}, {"InitializeNewPlayer": ["", [["Ada", "One", 10, 2], ["Bo", "Two", 10, 2]]]}]
    await pipelined(maker, messages, "Ping", timeout=1800)
    print(f"{ISLANDS} islands in {time.monotonic() - started:.0f} s; {(await meta(maker))[4]} entities, "
          f"resident {rss_mb(server.proc.pid):.0f} MiB", flush=True)

    # Islands filled at once, one connection and one new name each: a connection has at most 16
    # messages waiting for the loop, so the fill goes as fast as connections share the drain.
    started = time.monotonic()
    filled = 0
    spent = False
    while not spent:
        async def fill_one(n):
            filler = await open_from(f"127.0.0.{3 + n % 200}")
            area = f"map_p{n}"
            await filler.request({"Connect": [f"filler{n}"]})
            await filler.request({"SubscribeToArea": [area]})
            answers = await pipelined(filler, fill(area, n), "Ping")
            await filler.close()
            return any(a == {"Error": [BUDGET_SPENT]} for a in answers)

        results = await asyncio.gather(*(fill_one(n) for n in range(filled, filled + FILLED_AT_ONCE)))
        filled += FILLED_AT_ONCE
        spent = any(results)
        print(f"{filled} islands filled, {time.monotonic() - started:.0f} s", flush=True)
    m = await meta(maker)
    print(f"budget spent after {filled} islands filled in {time.monotonic() - started:.0f} s; {m[4]} entities, "
          f"resident {rss_mb(server.proc.pid):.0f} MiB", flush=True)
    return maker


async def measure(server, maker):
    print(f"ticks: {await windows(maker, 3)}; resident {rss_mb(server.proc.pid):.0f} MiB", flush=True)
    # The save's stall: the largest tick of the windows from the one the save starts in to the one
    # it is answered in (a window's figures come out as the next one starts).
    first = (await meta(maker))[0] // WINDOW_TICKS
    path, size = await save_game(server, maker)
    last = (await meta(maker))[0] // WINDOW_TICKS
    figures = {}
    while len(figures) < last - first + 1:
        await asyncio.sleep(0.5)
        m = await meta(maker)
        window = m[0] // WINDOW_TICKS - 1
        if first <= window <= last:
            figures[window] = (round(m[7][2], 2), round(m[7][3], 2), m[7][4], m[4])
    print(f"save {size / 1e6:.1f} MB; windows with the save (mean, max, over, entities): "
          f"{[figures[w] for w in sorted(figures)]}", flush=True)
    return path


async def whole(server):
    maker = await build(server)
    return await measure(server, maker)


async def after_load(server):
    client = await open_from("127.0.0.2")
    print(f"after --load: ticks {await windows(client, 2)}; resident {rss_mb(server.proc.pid):.0f} MiB", flush=True)


def main():
    binary = sys.argv[1]
    print(f"load average {os.getloadavg()}", flush=True)
    with save_files(binary) as (_, made):
        with Server(binary) as server:
            path = asyncio.run(whole(server))
        made.append(path)
        started = time.monotonic()
        with Server(binary, ["--load", path]) as server:
            print(f"--load until listening: {time.monotonic() - started:.2f} s", flush=True)
            asyncio.run(after_load(server))
    print(f"load average {os.getloadavg()}", flush=True)


if __name__ == "__main__":
    main()
