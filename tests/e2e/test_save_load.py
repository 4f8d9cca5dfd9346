"""Saving and starting from a save: a client asks the server to save, the server is restarted with
--load and that file, and a client is served the same areas as before. The save folder is the one
beside the executable (the build folder): the test removes what it made there."""

import json
import os
import re
import tempfile

from voskel_e2e import (ENTITY_TYPE, ID, NAME, OWNER_ID, Client, Server, check, colonist, embark, run, run_to_exit,
                        save_files, save_game, server_binary)

REPO_DATA = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "data"))


def summary(state):
    """What a client is shown of an area that does not change by itself as ticks pass: the header,
    the grid, and each entity's id, name, owner and type (colonists may walk, plants may grow)."""
    area_id, entities, grid, width, height, display_name, owner, _tick = state
    return {
        "header": (area_id, width, height, display_name, owner),
        "grid": grid,
        "entities": sorted((e[ID], repr(e[NAME]), repr(e[OWNER_ID]), repr(e[ENTITY_TYPE])) for e in entities),
    }


async def play_and_save(server):
    ann = await Client.open()
    await embark(ann, "ann", [colonist("Ada", "One"), colonist("Bo", "Two")])
    # A zone answers nothing on success: the next reply is the Pong.
    await ann.send({"CreateZone": ["", 3, 3, 2, 2, "Stockpile", False]})
    check(await ann.request("Ping") == "Pong", "zone placed")
    camp = await ann.request({"DebugSpawnFaction": ["npc:raiders", 2]})
    check("AreaState" in camp, f"camp {camp!r}")
    path, size = await save_game(server, ann)
    areas = {}
    for area in ("map_ann", "map_npc:raiders"):
        areas[area] = summary((await ann.request({"FetchAreaState": [area]}))["AreaState"])
    await ann.close()
    return path, size, areas


async def served_after_load(saved_tick):
    ann = await Client.open()
    check(await ann.request({"Connect": ["ann"]}) == {"Welcome": ["ann"]}, "Welcome after the load")
    status = await ann.request("CheckPlayer")
    check(status == {"PlayerStatus": [False, "map_ann"]}, f"the player is known: {status!r}")
    areas = {}
    for area in ("map_ann", "map_npc:raiders"):
        state = (await ann.request({"FetchAreaState": [area]}))["AreaState"]
        check(state[7] >= saved_tick, f"the clock goes on from the saved tick: {state[7]} < {saved_tick}")
        areas[area] = summary(state)
    await ann.close()
    return areas


def main():
    binary = server_binary()
    with save_files(binary) as (save_dir, made):
        with Server(binary) as server:
            path, size, before = run(play_and_save(server), timeout=180)
        made.append(path)
        check(os.path.dirname(path) == save_dir, f"saved beside the executable: {path}")
        check(re.fullmatch(r"world-\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.json", os.path.basename(path)) is not None,
              f"file name {path}")
        check(os.path.getsize(path) == size, "the log line counts the file's bytes")
        check(not [n for n in os.listdir(save_dir) if n.startswith(".")], "no temporary file is left")
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        check(document["version"] == 1, "version")

        with Server(binary, ["--load", path]) as server:
            lines = server.snapshot()
            loaded = lines.index(f"Loaded save file: {path}")
            check(loaded < lines.index("Server listening on 0.0.0.0:8080"), "the save is loaded before listening")
            after = run(served_after_load(document["current_tick"]), timeout=120)
        for area in before:
            check(after[area] == before[area], f"{area} is served as it was saved")

        # A save whose map grid does not hold its stated size is refused at start-up.
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.json")
            with open(bad, "w") as f:
                f.write('{"version":1,"current_tick":5,"portals":[],"entities":[],"maps":[{"id":"map_x",'
                        '"grid":[["Grass"]],"width":1,"height":2,"display_name":"X","owner_id":null}]}')
            status, lines = run_to_exit(binary, ["--data-dir", REPO_DATA, "--load", bad])
            check(status != 0, f"bad grid: status {status}")
            check(lines[-1] == f"Failed to load save file '{bad}': Invalid map 'map_x': grid must have 2 rows of 1 tiles",
                  f"bad grid: {lines!r}")
    print("ok")


if __name__ == "__main__":
    main()
