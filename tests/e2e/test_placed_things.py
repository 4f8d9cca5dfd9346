"""What players place in an area is bounded per area for everybody together, and the tick stays cheap
with the area at its bounds.

- Seven names on seven connections, each from its own address, join one victim's island and each
  place there 1,024 zones (of every type, forestry zones replanting, overlapping and reaching to the
  map's edge), 4,096 planting sites and 1,024 blueprints. The area takes 1,024 zones and 1,024
  blueprints from all of them together, and no more planting sites than 4,096 with what its forestry
  zones sow; every other command is refused with the area's text for its kind. Then, with the
  victim's colonists at work, the tick's mean over each published window of 200 ticks stays under
  5 ms and no tick takes over 50 ms.
- Eight connections, each a player filling its own island the same way, keep the tick's mean under
  10 ms for 120 s, and the world's entities stay within the world's bound of placed things above
  what it held before.

A debug or sanitizer build, many times slower, has each of the seven send a seventh of the fill and
some more (the area's bounds are still reached and passed), measures one window where the optimized
build measures two, fills two islands with a little over half a fill each (together past an area's
bounds, which a count per world would refuse) for one window of 10 s, and is held to looser figures.
"""

import asyncio
import time

from voskel_e2e import Server, check, colonist, embark, is_optimized, open_from, rss_mb, run, server_binary

MAX_ZONES = 1024
MAX_SITES = 4096
MAX_BLUEPRINTS = 1024
MAX_PLACED = 250000
TOO_MANY = {
    "zones": "Too many zones in this area (at most 1024)",
    "sites": "Too many planting sites in this area (at most 4096)",
    "blueprints": "Too many blueprints in this area (at most 1024)",
}
ZONE_TYPES = ["Forestry", "Harvest", "Haul", "Stockpile"]
MAP_W, MAP_H = 48, 36
WINDOW_TICKS = 200
ENTITIES, PERF = 4, 7  # fields of DebugWorldMeta


def fill(area, seed, share=1, extra=0):
    """Every kind a player places over the whole map: as many of each as an area takes, or (with a
    share) that share of them and `extra` more."""
    def count(most):
        return most if share == 1 else -(-most // share) + extra

    out = []
    for i in range(count(MAX_ZONES)):
        x, y = (i * 7 + seed) % MAP_W, (i * 5 + seed) % MAP_H
        out.append(("zones", {"CreateZone": [area, x, y, MAP_W - x, MAP_H - y, ZONE_TYPES[i % 4], True]}))
    for i in range(count(MAX_SITES)):
        out.append(("sites", {"CreatePlanting": [area, "PlantedTree", i % MAP_W, (i // MAP_W + seed) % MAP_H]}))
    for i in range(count(MAX_BLUEPRINTS)):
        out.append(("blueprints", {"CreateConstruction": [area, "Workbench", i % (MAP_W - 1), (i // (MAP_W - 1) + seed) % MAP_H]}))
    return out


async def place_all(client, messages):
    """Sends every message without waiting, then one query; gives the refusals (a placement that is
    taken has no answer) by kind, and the query's answer."""
    refusals = {kind: [] for kind in TOO_MANY}
    kinds = [kind for kind, _ in messages]
    # The answers come in the order of the commands; an answer to a placement is its refusal. They
    # are read while the commands go out, as a client that reads its answers does.
    refused = []
    answer = None

    async def read():
        nonlocal answer
        while True:
            answer = await client.reply(timeout=600)  # a placement that is taken has no answer
            if isinstance(answer, dict) and "DebugWorldMeta" in answer:
                return
            refused.append(answer)

    reader = asyncio.create_task(read())
    for _, message in messages:
        await client.send(message)
    await client.send("GetDebugWorldMeta")
    await reader
    # Kinds are sent in blocks, and every refusal is one of the three texts: match them by text.
    for reply in refused:
        text = reply.get("Error", [None])[0] if isinstance(reply, dict) else None
        kind = next((k for k, t in TOO_MANY.items() if t == text), None)
        check(kind is not None, f"unexpected answer {reply!r}")
        refusals[kind].append(text)
    check(sum(len(v) for v in refusals.values()) <= len(kinds), "no more answers than commands")
    return refusals, answer["DebugWorldMeta"]


async def windows_after(client, count, timeout):
    """The tick figures of the next `count` whole windows of 200 ticks from now on: (mean ms, max ms,
    ticks over budget, entities) each. A window's figures come out as the next window starts."""
    out = []
    first = (await client.request("GetDebugWorldMeta"))["DebugWorldMeta"][0] // WINDOW_TICKS + 1
    seen = first
    deadline = time.monotonic() + timeout
    while len(out) < count:
        check(time.monotonic() < deadline, "tick windows in time")
        await asyncio.sleep(1.0)
        meta = (await client.request("GetDebugWorldMeta"))["DebugWorldMeta"]
        window = meta[0] // WINDOW_TICKS
        if window > seen:
            check(window == seen + 1, "a window's figures read before the next one is out")
            perf = meta[PERF]
            out.append((round(perf[2], 3), round(perf[3], 3), perf[4], meta[ENTITIES]))
            seen = window
    return out


async def close_all(clients):
    """Closes the clients side by side: a client that has left its updates unread waits for the
    server's end of the closing handshake behind them."""
    await asyncio.gather(*(c.close() for c in clients))


async def seven_names_on_one_island(server, optimized):
    victim = await open_from("127.0.0.1")
    area = await embark(victim, "victim", [colonist("Ada", "One"), colonist("Bo", "Two"), colonist("Cy", "Three")])
    attackers = []
    for i in range(7):
        client = await open_from(f"127.0.0.{10 + i}")
        check(await client.request({"Connect": [f"guest{i}"]}) == {"Welcome": [f"guest{i}"]}, f"welcome guest{i}")
        check(await client.request({"SubscribeToArea": [area]}) == "Ok", f"guest{i} joins the area")
        attackers.append(client)
    before = (await victim.request("GetDebugWorldMeta"))["DebugWorldMeta"][ENTITIES]
    # Each sends a whole fill; a sanitizer build, many times slower, sends each a seventh and some more.
    fills = [fill(area, i) if optimized else fill(area, i, share=7, extra=24) for i in range(7)]
    results = await asyncio.gather(*(place_all(c, f) for c, f in zip(attackers, fills)))
    refused = {kind: sum(len(r[0][kind]) for r in results) for kind in TOO_MANY}
    sent = {kind: sum(1 for f in fills for k, _ in f if k == kind) for kind in TOO_MANY}
    check(sent["zones"] - refused["zones"] == MAX_ZONES, f"zones taken: {sent['zones'] - refused['zones']}")
    check(sent["blueprints"] - refused["blueprints"] == MAX_BLUEPRINTS,
          f"blueprints taken: {sent['blueprints'] - refused['blueprints']}")
    taken_sites = sent["sites"] - refused["sites"]
    check(0 < taken_sites <= MAX_SITES, f"planting sites taken: {taken_sites}")
    after = (await victim.request("GetDebugWorldMeta"))["DebugWorldMeta"][ENTITIES]
    print(f"seven names: {before} -> {after} entities; taken {MAX_ZONES} zones, {taken_sites} sites, "
          f"{MAX_BLUEPRINTS} blueprints")
    # Another try of each kind by the victim itself: the area is full for everybody.
    # The victim's own placements are refused alike (a planting site may have been planted meanwhile,
    # which leaves room for one more).
    home = fill("", 3)
    mine, _ = await place_all(victim, [home[0], home[MAX_ZONES], home[MAX_ZONES + MAX_SITES]])
    check(mine["zones"] == [TOO_MANY["zones"]] and mine["blueprints"] == [TOO_MANY["blueprints"]],
          f"the victim's placements refused too: {mine!r}")

    windows = await windows_after(victim, 2 if optimized else 1, timeout=120)
    print(f"seven names on one island, tick per window (mean ms, max ms, over budget, entities): {windows}, "
          f"resident memory {rss_mb(server.proc.pid):.0f} MiB")
    mean_bound, max_bound = (5.0, 50.0) if optimized else (50.0, 1000.0)
    for mean, most, over, _ in windows:
        check(mean < mean_bound, f"tick mean {mean:.2f} ms")
        check(most < max_bound, f"tick max {most:.2f} ms")
        if optimized:
            check(over == 0, f"{over} ticks over budget")
    await close_all(attackers + [victim])


async def eight_islands(server, optimized):
    # A sanitizer build fills two islands for one window, each with a little over half of a fill.
    seconds, islands = (120, 8) if optimized else (10, 2)
    observer = await open_from("127.0.0.2")
    baseline = (await observer.request("GetDebugWorldMeta"))["DebugWorldMeta"][ENTITIES]
    players = []
    for i in range(islands):
        client = await open_from(f"127.0.0.{30 + i}")
        area = await embark(client, f"owner{i}", [colonist("Ada", "One"), colonist("Bo", "Two"), colonist("Cy", "Three")])
        players.append((client, area))
    fills = [fill("", i) if optimized else fill("", i, share=2, extra=24) for i in range(islands)]
    for kind, most in (("zones", MAX_ZONES), ("blueprints", MAX_BLUEPRINTS)):
        check(sum(1 for f in fills for k, _ in f if k == kind) > most, f"the owners' {kind} pass one area's bound")
    results = await asyncio.gather(*(place_all(c, f) for (c, _), f in zip(players, fills)))
    for refusals, _ in results:
        check(not refusals["zones"] and not refusals["blueprints"], "one player's own area takes its fill")
    filled = (await observer.request("GetDebugWorldMeta"))["DebugWorldMeta"][ENTITIES]
    windows = await windows_after(observer, seconds * 20 // WINDOW_TICKS, timeout=seconds * 3 + 60)
    print(f"{islands} islands filled: {baseline} -> {filled} entities; per window (mean ms, max ms, over budget, "
          f"entities): {windows}; resident memory {rss_mb(server.proc.pid):.0f} MiB")
    mean_bound = 10.0 if optimized else 100.0
    for mean, _, _, entities in windows:
        check(mean < mean_bound, f"tick mean {mean:.2f} ms")
        check(entities - baseline <= MAX_PLACED, f"{entities - baseline} entities above the empty world")
    await close_all([c for c, _ in players] + [observer])


def main():
    binary = server_binary()
    optimized = is_optimized(binary)
    with Server(binary) as server:
        run(seven_names_on_one_island(server, optimized), timeout=600)
        check(server.proc.poll() is None, "server still running")
    with Server(binary) as server:
        run(eight_islands(server, optimized), timeout=900)
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
