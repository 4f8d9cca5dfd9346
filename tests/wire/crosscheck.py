"""Decodes an AreaState and a StateUpdate written by the server's encoder with python3-msgpack and
compares them with the structures a client must see. Usage: crosscheck.py AREA_FILE UPDATE_FILE"""

import sys

import msgpack

FIELDS = [
    "id", "position", "render", "name", "tile", "pawn", "blocking", "owner_id", "teleporter", "hunger",
    "tiredness", "mood", "edible", "perishable", "leisure_item", "sleepable", "sleeping", "inventory",
    "inventory_slots", "item_stack", "entity_type", "harvestable", "choppable", "mineable", "haulable",
    "designated", "zone", "size", "buildable", "under_construction", "plantable", "being_planted",
    "interior_layout", "workshop", "growable", "growth_sprites", "work_preferences", "skills", "move_path",
    "workshop_state", "vitality", "combat_disposition", "hostile", "suspended_work_order", "portal_link",
    "pending_portal_offers",
]


def snapshot(**fields):
    out = [None] * len(FIELDS)
    out[FIELDS.index("inventory_slots")] = []
    for key, value in fields.items():
        out[FIELDS.index(key)] = value
    return out


COLONIST = snapshot(
    id="0f8fad5b-d9cb-469f-a165-70867728950e",
    position=[-33, 300, "map_ann"],
    render=[10, 1, 1, 1, 5],
    name=["\u00cele Lee", "\u00cele", "Lee"],
    pawn=[87.25, "Working"],
    owner_id="ann",
    hunger=[12.5, 100.0],
    tiredness=[0.1, 100.0],
    mood=[-3.5],
    sleeping=[],
    inventory=[["i1", "ghost"], 2],
    inventory_slots=[["i1", "berry", 3, 10, 2**32], ["ghost", "Unknown", 0, 0, None]],
    work_preferences=[{"Chop": 3, "Haul": 200}],
    skills=[{"Mine": 70000}],
    move_path=[[["map_ann", [[1, 2], [2, 2]]], ["map_bob", [[-1, -129]]]], 1, 0],
    vitality=[100.0, 100.0],
    combat_disposition="Timid",
    pending_portal_offers=[[["p1", "bob"]], None],
)

BUILDING = snapshot(
    id="b",
    position=[4, 5, "map_ann"],
    blocking=True,
    teleporter=["interior_map_ann_0f8fad5b", 1, 1, "Go to Hut"],
    entity_type="hut",
    size=[3, 2],
    buildable=[[["log", 4]], 30.0, True, [1, 2], [8, 10], None, False],
    under_construction=[1.5, [["log", 1]]],
    interior_layout=[[[True, False], [False, False]], 1, 1],
    workshop=["bench", 1, 16],
    workshop_state=[["plank"], 0.0, 2.0, {"log": 2}],
    suspended_work_order=[2**32 - 1, "no log"],
    portal_link=[False],
)

TREE = snapshot(
    id="t",
    position=[0, 0, "map_ann"],
    tile=["Grass"],
    edible=[5.0],
    perishable=[128],
    leisure_item=[0.75],
    sleepable=[1.0],
    item_stack=[1, 1],
    harvestable=[True, 20],
    choppable=[65535],
    mineable=[65536],
    haulable=True,
    designated=["Harvest", "ann"],
    zone=["Forestry", 16, 15, True],
    plantable=[[], 0.5],
    being_planted=[0.25, []],
    growable=[0.5, 1.0, 0, 3],
    growth_sprites=[[[1, 2], [3, 4]]],
    hostile=True,
)

AREA_STATE = {
    "AreaState": [
        "map_ann",
        [COLONIST, BUILDING, TREE],
        [["Water", "Grass", "Sand"], ["Stone", "DirtPath", "Water"]],
        3,
        2,
        "I" * 40,
        "ann",
        2**32 + 5,
    ]
}

STATE_UPDATE = {
    "StateUpdate": [
        "m" * 300,
        [["t", {"Full": TREE}], ["gone", "Destroy"], ["b", {"Position": [-1, 300, "m"]}]]
        + [["d%d" % i, "Destroy"] for i in range(13)],
    ]
}


def same(a, b):
    """Equality that also tells floats from ints and bools (1.0, 1 and True compare equal in Python)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return a == b


def check(label, path, expected):
    data = open(path, "rb").read()
    # raw=False decodes every str as UTF-8 and fails on binary or invalid text; unpackb fails on
    # trailing bytes.
    decoded = msgpack.unpackb(data, raw=False, strict_map_key=True)
    ok = True
    if not same(decoded, expected):
        print("%s decodes to a different structure:\n  got      %r\n  expected %r" % (label, decoded, expected))
        ok = False
    if msgpack.packb(decoded, use_bin_type=True) != data:
        print("%s: re-packing the decoded value gives other bytes (a value not in its smallest form)" % label)
        ok = False
    return ok


def main():
    ok = check("AreaState", sys.argv[1], AREA_STATE)
    ok = check("StateUpdate", sys.argv[2], STATE_UPDATE) and ok
    sys.exit(0 if ok else 1)


main()
