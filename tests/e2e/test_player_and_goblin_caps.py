"""The bounds on what new names and goblins make the world keep: at most 100,000 factions (one per
player name that connected; camps count too) and at most 32 goblins in an area, 1,000 in the world.

- Names, in every build: a world saved with 99,999 players' factions and loaded at start takes one
  new name more; the next new name is refused with "The world has too many players (at most
  100000)", binds nothing and founds nothing, while every name that has its faction still connects.
- Names, in an optimized build: 64 connections, each from a loopback address of its own, connect
  100,000 new names over the wire as fast as the server takes them, in four rounds of 25,000. A name's
  faction is found through an index, so the last round costs what the first did (it took six times
  as long when finding a faction walked every faction); then the next new name is refused.
- Goblins, in every build: on islands without colonists, one burst fills 31 areas with 32 goblins
  and one with 8; the 33rd in a full area is refused with "Too many goblins in this area (at most
  32)" and one more anywhere with "Too many goblins (at most 1000)". Goblins fight each other, and
  once some have died a goblin can be spawned again.
"""

import asyncio
import json
import os
import re
import tempfile
import time

from voskel_e2e import (Client, Server, check, error, is_optimized, open_from, pipelined, rss_mb, run,
                        server_binary)

MAX_PLAYERS = 100_000
TOO_MANY_PLAYERS = "The world has too many players (at most 100000)"
GOBLINS_PER_AREA = 32
MAX_GOBLINS = 1000
TOO_MANY_IN_AREA = "Too many goblins in this area (at most 32)"
TOO_MANY_GOBLINS = "Too many goblins (at most 1000)"
CONNECTIONS = 64
ROUNDS = 4
SYSTEMS = re.compile(r"^\[tick \d+\] systems ")



async def replies_to_burst(client, messages, timeout):
    """Sends the messages, the last a Ping, and gives every reply up to its Pong: DebugSpawnGoblin
    answers only when it refuses."""
    for message in messages:
        await client.send(message)
    replies = []
    while not replies or replies[-1] != "Pong":
        replies.append(await client.reply(timeout=timeout))
    return replies


def faction_entity(name):
    """A player's faction as Connect makes it and a save holds it."""
    return {"id": name, "owner": {"id": name}, "faction": {"id": name, "display_name": name},
            "faction_goals": {"goals": []}, "faction_work_orders": {"orders": []},
            "planner_state": {"last_run_tick": 0, "farm_plots": []}}


async def refused_at_the_cap(client, other):
    """The world holds 100,000 factions: new names are refused, known ones connect."""
    check(await other.request("CheckPlayer") == error("Not connected"), "the other connection is not connected")
    for name in ("newcomer", "", "P0"):
        check(await client.request({"Connect": [name]}) == error(TOO_MANY_PLAYERS), f"new name {name!r} refused")
        check(await other.request({"Connect": [name]}) == error(TOO_MANY_PLAYERS), f"new name {name!r} refused")
    check(await other.request("CheckPlayer") == error("Not connected"), "a refused name binds nothing")
    for name in ("p0", "p1"):
        check(await other.request({"Connect": [name]}) == {"Welcome": [name]}, f"known name {name} connects")
    check(await other.request("CheckPlayer") == {"PlayerStatus": [True, None]}, "p1 is connected and owns nothing")


async def loaded_players(server):
    client = await Client.open()
    other = await Client.open()
    check(await client.request({"Connect": ["last"]}) == {"Welcome": ["last"]}, "the 100,000th name")
    start = len(server.snapshot())
    await refused_at_the_cap(client, other)
    check(not [l for l in server.snapshot()[start:] if l.startswith("[game] Player 'newcomer'")], "a refused name is not connected")
    print(f"100,000 factions loaded: resident memory {rss_mb(server.proc.pid):.0f} MiB")
    index = await server.wait_line_async(SYSTEMS, start=len(server.snapshot()), timeout=60)
    print(f"with 100,000 factions: {server.snapshot()[index]}")
    await client.close()
    await other.close()


async def players_over_the_wire(server):
    clients = [await open_from(f"127.0.0.{2 + i}") for i in range(CONNECTIONS)]
    per_round = MAX_PLAYERS // ROUNDS
    took = []
    for r in range(ROUNDS):
        names = [f"p{r * per_round + i}" for i in range(per_round)]
        shares = [names[c::CONNECTIONS] for c in range(CONNECTIONS)]
        started = time.monotonic()
        replies = await asyncio.gather(*[pipelined(client, [{"Connect": [n]} for n in share], timeout=120)
                                         for client, share in zip(clients, shares)])
        took.append(time.monotonic() - started)
        for share, got in zip(shares, replies):
            for name, reply in zip(share, got):
                check(reply == {"Welcome": [name]}, f"welcome {name}: {reply!r}")
        print(f"new names {r * per_round + 1}-{(r + 1) * per_round}: {took[-1]:.1f} s, "
              f"resident memory {rss_mb(server.proc.pid):.0f} MiB, load average {os.getloadavg()[0]:.1f}")
    # Flat: the last round may be slower than the first by what a busy machine does to a run, not by
    # what 75,000 more factions would do to a walk over them.
    check(took[-1] <= 2.0 * took[0] + 1.0, f"the cost of a new name grows: {took}")
    fresh = await open_from("127.0.0.100")
    await refused_at_the_cap(clients[0], fresh)
    for client in clients + [fresh]:
        await client.close()


def free_tile(area_state):
    """A Grass tile of the island that no entity stands on or near (footprints reach right and down)."""
    area, entities, grid = area_state[0], area_state[1], area_state[2]
    taken = set()
    for e in entities:
        position = e[1]
        if position is not None:
            taken.add((position[0], position[1]))
    for y, row in enumerate(grid):
        for x, tile in enumerate(row):
            near = any((x - dx, y - dy) in taken for dx in range(4) for dy in range(4))
            if tile == "Grass" and not near:
                return x, y
    raise AssertionError(f"no free tile on {area}")


async def goblins(server):
    client = await Client.open()
    areas = []
    for i in range(MAX_GOBLINS // GOBLINS_PER_AREA + 2):
        name = f"g{i}"
        check(await client.request({"Connect": [name]}) == {"Welcome": [name]}, f"welcome {name}")
        check(await client.request({"InitializeNewPlayer": ["", []]}) == {"PlayerInitialized": [f"map_{name}"]},
              f"island {name}")
        state = (await client.request({"GoToArea": [f"map_{name}"]}))["AreaState"]
        areas.append((state[0], free_tile(state)))

    def spawn(i):
        area, (x, y) = areas[i]
        return {"DebugSpawnGoblin": [area, x, y]}

    # One burst, handled within a tick or two: the goblins begin to fight only some ticks later.
    burst = []
    for a in range(31):
        burst += [spawn(a)] * GOBLINS_PER_AREA
    burst += [spawn(31)] * (MAX_GOBLINS - 31 * GOBLINS_PER_AREA)
    burst += [spawn(0), spawn(32), "Ping"]
    start = len(server.snapshot())
    replies = await replies_to_burst(client, burst, timeout=60)
    check(replies == [error(TOO_MANY_IN_AREA), error(TOO_MANY_GOBLINS), "Pong"], f"goblin replies: {replies!r}")
    spawned = [l for l in server.snapshot()[start:] if l.startswith("[game] DebugSpawnGoblin")]
    check(len(spawned) == MAX_GOBLINS, f"{len(spawned)} goblins spawned")
    print(f"{MAX_GOBLINS} goblins: resident memory {rss_mb(server.proc.pid):.0f} MiB")

    # Goblins crowded on one tile fight each other; the first deaths make room again.
    started = time.monotonic()
    deadline = started + 60
    while True:
        got = await replies_to_burst(client, [spawn(32), "Ping"], timeout=15)
        if got == ["Pong"]:
            break
        check(got == [error(TOO_MANY_GOBLINS), "Pong"], f"goblin reply: {got!r}")
        check(time.monotonic() < deadline, "no goblin died")
        await asyncio.sleep(0.2)
    print(f"a goblin could be spawned again {time.monotonic() - started:.1f} s after the burst")
    await client.close()


def main():
    binary = server_binary()
    with tempfile.TemporaryDirectory() as tmp:
        save = os.path.join(tmp, "players.json")
        with open(save, "w") as f:
            json.dump({"version": 1, "current_tick": 5, "maps": [], "portals": [],
                       "entities": [faction_entity(f"p{i}") for i in range(MAX_PLAYERS - 1)]}, f)
        with Server(binary, ["--load", save]) as server:
            run(loaded_players(server), timeout=300)
            check(server.proc.poll() is None, "server still running")
    if is_optimized(binary):
        with Server(binary) as server:
            run(players_over_the_wire(server), timeout=600)
            check(server.proc.poll() is None, "server still running")
    with Server(binary) as server:
        run(goblins(server), timeout=300)
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
