"""CreateConstruction over the wire: the area is resolved first, then the building and its floor
plan are checked in order, each refusal coming back as an Error; a placed blueprint is not answered
and arrives with the next state update of its area."""

from voskel_e2e import (ENTITY_TYPE, INTERIOR_LAYOUT, NAME, OWNER_ID, POSITION, UNDER_CONSTRUCTION, WORKSHOP,
                        Client, Server, check, colonist, embark, full, run, server_binary)


def floor(rows, door_x, door_y):
    return [[[c == "#" for c in row] for row in rows], door_x, door_y]


HOUSE_FLOOR = ["." * 8] * 10  # the bundled House has an 8 x 10 interior


def build(area, building, x, y, *layout):
    return {"CreateConstruction": [area, building, x, y, *layout]}


async def placed(client, area, start, predicate):
    """Waits for a state update of `area` carrying a blueprint that `predicate` accepts; gives it."""
    found = []

    def seen(c):
        found.clear()
        for _entity_id, change in c.deltas(start, area):
            entity = full(change)
            if entity is not None and predicate(entity):
                found.append(entity)
        return bool(found)

    await client.wait_for(seen, timeout=15)
    return found[0]


async def scenario():
    ann = await Client.open()
    cat = await Client.open()

    await embark(ann, "ann", [colonist("Ada", "One")])
    check("AreaState" in await ann.request({"GoToArea": ["map_ann"]}), "ann goes home")
    check(await cat.request({"Connect": ["cat"]}) == {"Welcome": ["cat"]}, "Welcome cat")

    refusals = [
        # The area comes first, whatever the building.
        (cat, build("map_nowhere", "Nope", 1, 1), "Unknown area 'map_nowhere'"),
        (cat, build("map_ann", "Nope", 1, 1),
         "Subscribe to that area before building (use GoToArea / SubscribeToArea)"),
        (cat, build("", "Workbench", 1, 1), "No home area for player"),
        # Then the building.
        (ann, build("", "Nope", 1, 1), "Unknown buildable: Nope"),
        (ann, build("map_ann", "CarrotPlant", 1, 1), "'CarrotPlant' is planted via the plant menu, not construction"),
        (ann, build("map_ann", "Log", 1, 1), "Unknown buildable: Log"),
        (ann, build("map_ann", "Workbench", 1, 1, floor(HOUSE_FLOOR, 4, 9)),
         "Interior layout is only for buildings with an interior"),
        # Then the floor plan, test by test.
        (ann, build("map_ann", "House", 1, 1, floor(HOUSE_FLOOR[:9], 4, 8)),
         "walls height 9 does not match interior height 10"),
        (ann, build("map_ann", "House", 1, 1, floor(HOUSE_FLOOR[:2] + ["......."] + HOUSE_FLOOR[3:], 4, 9)),
         "walls row 2 width 7 does not match interior width 8"),
        (ann, build("map_ann", "House", 1, 1, floor(HOUSE_FLOOR, 8, 9)), "interior door out of bounds"),
        (ann, build("map_ann", "House", 1, 1, floor(HOUSE_FLOOR, 3, 4)),
         "interior door must be on the outer edge of the interior map"),
        (ann, build("map_ann", "House", 1, 1, floor(HOUSE_FLOOR, 7, 9)), "interior door cannot be on a map corner"),
        (ann, build("map_ann", "House", 1, 1, floor(HOUSE_FLOOR[:9] + ["....#..."], 4, 9)),
         "interior door cannot overlap a wall"),
        (ann, build("map_ann", "House", 1, 1, floor(["#......."] + HOUSE_FLOOR[1:], 4, 9)),
         "walls cannot be placed on the outer perimeter (default walls)"),
        (ann, build("map_ann", "House", 1, 1, floor(HOUSE_FLOOR[:5] + [".######."] + HOUSE_FLOOR[6:], 4, 9)),
         "not all interior floor is reachable from the door (check walls)"),
    ]
    for client, message, text in refusals:
        got = await client.request(message)
        check(got == {"Error": [text]}, f"{message!r}: expected {text!r}, got {got!r}")

    # A placed blueprint answers nothing: the next reply is the Pong.
    start = len(ann.updates)
    await ann.send(build("map_ann", "Workbench", 2, 3))
    check(await ann.request("Ping") == "Pong", "nothing answers a placed blueprint")
    bench = await placed(ann, "map_ann", start, lambda e: e[ENTITY_TYPE] == "Workbench")
    check(bench[POSITION] == [2, 3, "map_ann"], f"position {bench[POSITION]!r}")
    check(bench[NAME][0] == "Workbench (building)", f"name {bench[NAME]!r}")
    check(bench[OWNER_ID] == "ann", "owned by ann")
    check(bench[UNDER_CONSTRUCTION] == [0.0, [["Log", 4]]], f"under construction {bench[UNDER_CONSTRUCTION]!r}")
    check(bench[WORKSHOP] is None, "a blueprint is no workshop yet")
    check(bench[INTERIOR_LAYOUT] is None, "no floor plan")

    # A house without a plan takes the default one; a valid plan is kept as sent.
    start = len(ann.updates)
    await ann.send(build("", "House", 10, 10))
    custom = floor(HOUSE_FLOOR[:3] + ["..##...."] + HOUSE_FLOOR[4:], 0, 5)
    await ann.send(build("map_ann", "House", 20, 10, custom))
    check(await ann.request("Ping") == "Pong", "nothing answers the houses")
    plain = await placed(ann, "map_ann", start, lambda e: e[ENTITY_TYPE] == "House" and e[POSITION][0] == 10)
    check(plain[INTERIOR_LAYOUT] == floor(HOUSE_FLOOR, 4, 9), f"default plan {plain[INTERIOR_LAYOUT]!r}")
    planned = await placed(ann, "map_ann", start, lambda e: e[ENTITY_TYPE] == "House" and e[POSITION][0] == 20)
    check(planned[INTERIOR_LAYOUT] == custom, f"custom plan {planned[INTERIOR_LAYOUT]!r}")

    # The refused requests left nothing behind: three blueprints in the area.
    state = (await ann.request({"FetchAreaState": ["map_ann"]}))["AreaState"]
    blueprints = [e for e in state[1] if e[UNDER_CONSTRUCTION] is not None]
    check(len(blueprints) == 3, f"blueprints {[(e[ENTITY_TYPE], e[POSITION]) for e in blueprints]!r}")

    await ann.close()
    await cat.close()


def main():
    with Server(server_binary()) as server:
        run(scenario(), timeout=180)
        check(server.lines_matching(r"^\[game\] Blueprint 'Workbench' placed at \(2,3\) in 'map_ann'$"),
              "the placement is logged")
    print("ok")


if __name__ == "__main__":
    main()
