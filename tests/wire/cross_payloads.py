"""Client messages as an independent MessagePack library (python3-msgpack) writes them, each with the text
form the server must log for it. Prints one line per message: hex payload, a tab, the expected text."""
import sys

import msgpack

MESSAGES = [
    ({"Connect": ["p1"]}, 'Connect { player_name: "p1" }'),
    ("Ping", "Ping"),
    ({"Ping": None}, "Ping"),
    (6, "CheckPlayer"),
    ({"Move": ["e1", -129, 70000, "map_p1"]}, 'Move { entity_id: "e1", x: -129, y: 70000, area_id: "map_p1" }'),
    ({"Move": {"area_id": "m", "y": -2147483648, "x": 2147483647, "entity_id": "e"}},
     'Move { entity_id: "e", x: 2147483647, y: -2147483648, area_id: "m" }'),
    ({"InitializeNewPlayer": ["Isle", [["Ann", "Lee", 2, 0], {"name_first": "Bo", "name_last": "Ray",
                                                               "sprite_x": 300, "sprite_y": 70000}]]},
     'InitializeNewPlayer { island_name: "Isle", colonists: [ColonistSetup { name_first: "Ann", name_last: "Lee", '
     'sprite_x: 2, sprite_y: 0 }, ColonistSetup { name_first: "Bo", name_last: "Ray", sprite_x: 300, sprite_y: 70000 }] }'),
    ({"TagLeisure": ["e1", 0.1]}, 'TagLeisure { entity_id: "e1", quality: Some(0.1) }'),
    ({"TagLeisure": ["e1", 123456789012345678901234.0]},
     'TagLeisure { entity_id: "e1", quality: Some(1.2345678901234569e23) }'),
    ({"TagLeisure": {"entity_id": "e1"}}, 'TagLeisure { entity_id: "e1", quality: None }'),
    ({"CreateZone": ["", 0, 0, 4294967295, 1, "Forestry", True]},
     'CreateZone { area_id: "", x: 0, y: 0, width: 4294967295, height: 1, zone_type: Forestry, replant_trees: true }'),
    ({12: {1: 5, 2: 6, 3: 1, 4: 1, 5: {"Harvest": None}}},
     'CreateZone { area_id: "", x: 5, y: 6, width: 1, height: 1, zone_type: Harvest, replant_trees: false }'),
    ({"CreateConstruction": ["a", "hut", 1, 2, [[[True, False], []], 0, 1]]},
     'CreateConstruction { area_id: "a", building_type: "hut", x: 1, y: 2, interior_layout: Some(InteriorLayout { '
     'walls: [[true, false], []], door_x: 0, door_y: 1 }) }'),
    ({"CreateConstruction": ["a", "hut", 1, 2, None]},
     'CreateConstruction { area_id: "a", building_type: "hut", x: 1, y: 2, interior_layout: None }'),
    ({"SetWorkPreferences": ["e", {"Haul": 1, "Chop": 2}]},
     'SetWorkPreferences { entity_id: "e", preferences: {"Chop": 2, "Haul": 1} }'),
    ({"DebugSpawnFaction": {}}, 'DebugSpawnFaction { faction_id: "", colonist_count: 0 }'),
    ({"RenameOwnedMap": ["map_p1", "Caf\u00e9 \u00ab\u4e2d\u00bb\n\t\"q\" \\ e\u0301"]},
     'RenameOwnedMap { area_id: "map_p1", display_name: "Caf\u00e9 \u00ab\u4e2d\u00bb\\n\\t\\"q\\" \\\\ e\\u{301}" }'),
    ({b"GoToArea": [b"map_p1"]}, 'GoToArea { area_id: "map_p1" }'),
    ({"ResumeSuspendedWork": ["x" * 300]}, 'ResumeSuspendedWork { entity_id: "' + "x" * 300 + '" }'),
]

for value, text in MESSAGES:
    payload = msgpack.packb(value, use_bin_type=True)
    sys.stdout.write(payload.hex() + "\t" + text + "\n")
