"""A data directory with only what island generation needs: the bundled data without the goblin, the
interior wall, the forestry sapling and any faction goal. The server starts on it and plays: a player
embarks, DebugSpawnGoblin writes its line and spawns nothing, and DebugSpawnFaction founds a camp
whose four goals are stored by id (read back through GetMyFactionGoals of the player whose faction
the camp uses) while the planner passes over them."""

import os
import re
import shutil
import tempfile

from voskel_e2e import Client, Server, check, embark, colonist, run, server_binary

REPO_DATA = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "data"))
LEFT_OUT = ("goblin.toml", "interior_wall.toml", "planted_tree.toml")
CAMP_GOALS = ["FoodStockpile", "LogReserve", "WorkbenchInfrastructure", "PlankReserve"]
LAND = {"Grass", "Sand", "DirtPath"}


def sparse_data(root):
    shutil.copytree(REPO_DATA, root)
    for name in LEFT_OUT:
        os.remove(os.path.join(root, "entities", name))
    goals = os.path.join(root, "faction_goals")
    shutil.rmtree(goals)
    os.makedirs(goals)


async def scenario(server):
    client = await Client.open()
    area = await embark(client, "ann", [colonist("Ada", "One")])
    state = await client.request({"GoToArea": [area]})
    entities, grid = state["AreaState"][1], state["AreaState"][2]
    taken = {(e[1][0], e[1][1]) for e in entities if e[1] is not None}
    x, y = next((x, y) for y, row in enumerate(grid) for x, kind in enumerate(row)
                if kind in LAND and (x, y) not in taken and 3 <= x <= 44 and 3 <= y <= 32)
    before = len(entities)

    start = len(server.snapshot())
    await client.send({"DebugSpawnGoblin": [area, x, y]})
    await server.wait_line_async(f"[game] DebugSpawnGoblin at ({x},{y}) in '{area}'", start=start)
    state = await client.request({"FetchAreaState": [area]})
    check(len(state["AreaState"][1]) == before, "no goblin was spawned")

    # A connected player without an island: the camp is founded for the player's own faction.
    bob = await Client.open()
    check(await bob.request({"Connect": ["bob"]}) == {"Welcome": ["bob"]}, "welcome bob")
    camp = await bob.request({"DebugSpawnFaction": ["bob", 2]})
    check("AreaState" in camp and camp["AreaState"][0] == "map_bob", f"camp: {str(camp)[:200]}")
    # The line is read from the server's output on its own thread: it may come in after the reply.
    await server.wait_line_async("[game] DebugSpawnFaction 'bob' -> area 'map_bob' (2 colonists)")
    goals = await bob.request("GetMyFactionGoals")
    check(goals == {"MyFactionGoals": [[[g, "map_bob"] for g in CAMP_GOALS]]}, f"goals: {goals!r}")
    # The planner runs on every 20th tick and passes over goals without a definition.
    await server.wait_line_async(re.compile(r"^\[faction\] 'bob' goal references unknown def 'FoodStockpile"),
                                 timeout=30)
    check(await bob.request("Ping") == "Pong", "still served")
    await bob.close()
    await client.close()


def main():
    binary = server_binary()
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "data")
        sparse_data(root)
        with Server(binary, ["--data-dir", root]) as server:
            lines = server.snapshot()
            check(lines[1].startswith("Registry loaded: ") and lines[2] == "Server listening on 0.0.0.0:8080",
                  f"start-up: {lines[:4]!r}")
            run(scenario(server), timeout=120)
            check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
