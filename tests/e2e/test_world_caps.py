"""The world's own bounds, which no choice of names gets round: at most 64 faction camps and at most
2,000 islands (players' islands and camps together).

- Camps: 64 DebugSpawnFaction with fresh ids found 64 camps; the 65th is refused with "Too many
  factions (at most 64)" and founds nothing.
- Islands, in an optimized build: with those 64 camps standing, one connection embarks 1,936 players
  over the wire, each under a new name and as fast as the server takes them; the player of the
  2,001st island is refused with "The world is full (at most 2000 islands)". A debug or sanitizer
  build makes islands many times slower, so there this part is left out.
- Islands, in every build: a world saved with 2,000 small islands and loaded at start refuses the
  next island the same way, also to DebugSpawnFaction, while a map that is no island does not count.
"""

import json
import os
import re
import tempfile
import time

from voskel_e2e import Client, Server, check, error, is_optimized, pipelined, rss_mb, run, server_binary

MAX_CAMPS = 64
MAX_ISLANDS = 2000
TOO_MANY_CAMPS = "Too many factions (at most 64)"
WORLD_FULL = "The world is full (at most 2000 islands)"
SYSTEMS = re.compile(r"^\[tick \d+\] systems ")



async def island_ids(client):
    meta = (await client.request("GetDebugWorldMeta"))["DebugWorldMeta"]
    return [a for a in meta[1] if a.startswith("map_")]


async def camps_then_islands(server, optimized):
    client = await Client.open()

    # 64 camps, then the 65th refused.
    spawns = [{"DebugSpawnFaction": [f"npc:camp{i}", 1]} for i in range(MAX_CAMPS)]
    replies = await pipelined(client, spawns, timeout=120)
    for i, reply in enumerate(replies):
        check("AreaState" in reply and reply["AreaState"][0] == f"map_npc:camp{i}", f"camp {i}: {str(reply)[:200]}")
    lines_before = len(server.snapshot())
    check(await client.request({"DebugSpawnFaction": ["npc:one_too_many", 1]}) == error(TOO_MANY_CAMPS),
          "the 65th camp is refused")
    check(await client.request({"DebugSpawnFaction": ["", 0]}) == error(TOO_MANY_CAMPS), "so is the default camp")
    check(not [l for l in server.snapshot()[lines_before:] if l.startswith("[game] DebugSpawnFaction")], "no camp line after the cap")
    camps = await island_ids(client)
    check(len(camps) == MAX_CAMPS and "map_npc:one_too_many" not in camps, f"{len(camps)} camp maps")
    print(f"{MAX_CAMPS} camps: resident memory {rss_mb(server.proc.pid):.0f} MiB")

    if not optimized:
        await client.close()
        return

    # Players' islands up to the world's bound, each under a new name on one connection.
    players = MAX_ISLANDS - MAX_CAMPS
    messages = []
    for i in range(players):
        messages += [{"Connect": [f"p{i}"]}, {"InitializeNewPlayer": ["", []]}]
    started = time.monotonic()
    replies = await pipelined(client, messages, timeout=120)
    took = time.monotonic() - started
    for i in range(players):
        check(replies[2 * i] == {"Welcome": [f"p{i}"]}, f"welcome {i}: {replies[2 * i]!r}")
        check(replies[2 * i + 1] == {"PlayerInitialized": [f"map_p{i}"]}, f"island {i}: {replies[2 * i + 1]!r}")
    print(f"{players} islands over the wire in {took:.1f} s: resident memory {rss_mb(server.proc.pid):.0f} MiB")
    check(await client.request({"Connect": ["late"]}) == {"Welcome": ["late"]}, "welcome late")
    check(await client.request({"InitializeNewPlayer": ["", []]}) == error(WORLD_FULL), "the 2,001st island")
    check(await client.request("CheckPlayer") == {"PlayerStatus": [True, None]}, "the refused player owns nothing")
    islands = await island_ids(client)
    check(len(islands) == MAX_ISLANDS and "map_late" not in islands, f"{len(islands)} islands")
    start = len(server.snapshot())
    index = await server.wait_line_async(SYSTEMS, start=start, timeout=60)
    line = server.snapshot()[index]
    print(f"with {MAX_ISLANDS} islands: {line}")
    await client.close()


def small_island_world(path):
    """A save of 2,000 one-tile islands ("map_{owner}" owned by that owner), and one map of another
    kind that is no island."""
    maps = [{"id": f"map_s{i}", "grid": [["Grass"]], "width": 1, "height": 1, "display_name": f"S{i}",
             "owner_id": f"s{i}"} for i in range(MAX_ISLANDS - 1)]
    maps.append({"id": "map_x", "grid": [["Grass"]], "width": 1, "height": 1, "display_name": "X",
                 "owner_id": "somebody else"})
    with open(path, "w") as f:
        json.dump({"version": 1, "current_tick": 5, "portals": [], "entities": [], "maps": maps}, f)


async def loaded_world(server):
    client = await Client.open()
    # 1,999 islands and a map that is none: one island more fits.
    check(await client.request({"Connect": ["ann"]}) == {"Welcome": ["ann"]}, "welcome ann")
    check(await client.request({"InitializeNewPlayer": ["", [["Ada", "One", 10, 2]]]}) == {"PlayerInitialized": ["map_ann"]},
          "the 2,000th island")
    check(await client.request({"Connect": ["bob"]}) == {"Welcome": ["bob"]}, "welcome bob")
    check(await client.request({"InitializeNewPlayer": ["", []]}) == error(WORLD_FULL), "the 2,001st island")
    check(await client.request({"DebugSpawnFaction": ["npc:late", 1]}) == error(WORLD_FULL), "a camp is an island too")
    check(await client.request("CheckPlayer") == {"PlayerStatus": [True, None]}, "bob owns nothing")
    islands = await island_ids(client)
    check(len(islands) == MAX_ISLANDS + 1 and "map_bob" not in islands and "map_npc:late" not in islands,
          f"{len(islands)} maps")
    await client.close()


def main():
    binary = server_binary()
    optimized = is_optimized(binary)
    with Server(binary) as server:
        run(camps_then_islands(server, optimized), timeout=600)
        check(server.proc.poll() is None, "server still running")
    with tempfile.TemporaryDirectory() as tmp:
        save = os.path.join(tmp, "small_islands.json")
        small_island_world(save)
        with Server(binary, ["--load", save]) as server:
            run(loaded_world(server), timeout=120)
            check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
