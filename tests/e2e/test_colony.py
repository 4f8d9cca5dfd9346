"""A colony that lives, seen by a subscribed client in its state updates: a new player embarks with
three colonists, who wander on their own; two trees designated for chopping are felled and leave logs
on the ground; the logs, designated for hauling, are carried onto a stockpile zone; and a workbench
blueprint gets its logs delivered and is built."""

from voskel_e2e import (CHOPPABLE, ENTITY_TYPE, ID, ITEM_STACK, PAWN, POSITION, SIZE, UNDER_CONSTRUCTION,
                        WORKSHOP, Client, Server, check, embark, full, run, server_binary)

AREA = "map_ann"


class View:
    """What the client knows of its area: the latest full state of every entity, from the AreaState
    and then every StateUpdate, with destroyed entities dropped."""

    def __init__(self, client, state):
        self.client = client
        self.entities = {e[ID]: e for e in state[1]}
        self.grid = state[2]
        self.seen = 0  # updates of client.updates applied so far
        self.activities = set()  # every colonist activity label seen

    def catch_up(self):
        for entity_id, change in self.client.deltas(self.seen, AREA):
            entity = full(change)
            if entity is not None:
                self.entities[entity_id] = entity
                if entity[PAWN] is not None:
                    self.activities.add(entity[PAWN][1])
            elif change == "Destroy":
                self.entities.pop(entity_id, None)
        self.seen = len(self.client.updates)

    async def wait(self, predicate, timeout, what):
        def done(_client):
            self.catch_up()
            return predicate(self)
        try:
            await self.client.wait_for(done, timeout=timeout)
        except AssertionError as e:
            raise AssertionError(f"{what}: {e}") from None

    def of_type(self, type_id):
        return [e for e in self.entities.values() if e[ENTITY_TYPE] == type_id and e[POSITION] is not None]

    def colonists(self):
        return [e for e in self.entities.values() if e[PAWN] is not None]

    def taken_tiles(self):
        taken = set()
        for e in self.entities.values():
            if e[POSITION] is None or e[PAWN] is not None:
                continue
            x, y = e[POSITION][0], e[POSITION][1]
            w, h = (e[SIZE][0], e[SIZE][1]) if e[SIZE] is not None else (1, 1)
            for dy in range(h):
                for dx in range(w):
                    taken.add((x + dx, y + dy))
        return taken

    def free_square(self, side, near, avoid=()):
        """The free square of land of the side nearest to `near`, away from the tiles in `avoid`."""
        taken = self.taken_tiles() | set(avoid)
        height, width = len(self.grid), len(self.grid[0])

        def free(x, y):
            return all(0 <= x + i < width and 0 <= y + j < height and self.grid[y + j][x + i] != "Water"
                       and (x + i, y + j) not in taken for j in range(side) for i in range(side))
        squares = [(x, y) for y in range(height) for x in range(width) if free(x, y)]
        check(squares, "no free land")
        return min(squares, key=lambda s: (s[0] - near[0]) ** 2 + (s[1] - near[1]) ** 2)


def inside(pos, rect):
    x, y, w, h = rect
    return pos is not None and pos[2] == AREA and x <= pos[0] < x + w and y <= pos[1] < y + h


def log_units(view, rect):
    return sum(e[ITEM_STACK][0] for e in view.of_type("Log") if inside(e[POSITION], rect))


async def scenario(server):
    ann = await Client.open()
    await embark(ann, "ann", [["Ada", "One", 10, 1], ["Bo", "Two", 11, 2], ["Cy", "Three", 12, 3]])
    state = await ann.request({"GoToArea": [AREA]})
    view = View(ann, state["AreaState"])
    start = {e[ID]: tuple(e[POSITION]) for e in view.colonists()}
    check(len(start) == 3, f"three colonists, got {len(start)}")

    # Left alone, the colonists wander.
    await view.wait(lambda v: "Wandering" in v.activities and
                    any(tuple(e[POSITION]) != start[e[ID]] for e in v.colonists()), 30, "colonists wander")

    # Two trees near the colonists, designated for chopping: they are felled and leave logs.
    home = next(iter(start.values()))
    trees = sorted((e for e in view.of_type("Tree") if e[CHOPPABLE] is not None),
                   key=lambda e: (e[POSITION][0] - home[0]) ** 2 + (e[POSITION][1] - home[1]) ** 2)[:2]
    check(len(trees) == 2, "two trees to fell")
    for tree in trees:
        await ann.send({"CreateDesignation": [tree[ID], "Chop"]})
    tree_ids = {t[ID] for t in trees}
    await view.wait(lambda v: not (tree_ids & v.entities.keys()) and v.of_type("Log"), 120, "trees felled")

    # A stockpile, and every log lying on the ground designated for hauling: they end on the stockpile.
    stock = view.free_square(3, home)
    rect = (stock[0], stock[1], 3, 3)
    await ann.send({"CreateZone": ["", stock[0], stock[1], 3, 3, "Stockpile", False]})
    for log in view.of_type("Log"):
        await ann.send({"CreateDesignation": [log[ID], "Haul"]})
    await view.wait(lambda v: log_units(v, rect) >= 6, 120, "logs hauled onto the stockpile")

    # A workbench blueprint: four logs are delivered and the workbench is built.
    avoid = {(stock[0] + i, stock[1] + j) for i in range(-1, 4) for j in range(-1, 4)}
    site = view.free_square(3, home, avoid)
    await ann.send({"CreateConstruction": ["", "Workbench", site[0] + 1, site[1] + 1]})
    await view.wait(lambda v: any(e[UNDER_CONSTRUCTION] is not None for e in v.of_type("Workbench")), 15,
                    "blueprint placed")
    await view.wait(lambda v: any(e[WORKSHOP] is not None and e[UNDER_CONSTRUCTION] is None
                                  for e in v.of_type("Workbench")), 180, "workbench built")
    await ann.close()


def main():
    with Server(server_binary()) as server:
        run(scenario(server), timeout=540)
        for line in (r"^\[jobs\] Chop complete at", r"^\[jobs\] Deliver: Log x",
                     r"^\[world\] Construction 'Workbench' finalized at"):
            check(server.lines_matching(line), f"no line {line!r}")
    print("ok")


if __name__ == "__main__":
    main()
