#!/usr/bin/python3
"""A first client: embark on an island (or go back to it) and print the colonists of one state update."""
import asyncio, sys, msgpack, websockets

async def main(name):
    async with websockets.connect("ws://127.0.0.1:8080/") as ws:
        async def next_message(skip=("StateUpdate", "WorldClock")):  # what the server sends unasked
            while isinstance(m := msgpack.unpackb(await ws.recv()), dict) and next(iter(m)) in skip:
                pass
            return m
        async def ask(command):  # replies come in the order of the commands
            await ws.send(msgpack.packb(command))
            return await next_message()
        print(await ask({"Connect": [name]}))                      # {'Welcome': ['ann']}
        is_new, area = (await ask("CheckPlayer"))["PlayerStatus"]  # no fields: the bare name
        if is_new:  # one ColonistSetup [name_first, name_last, sprite_x, sprite_y] per colonist
            area = (await ask({"InitializeNewPlayer": [f"{name}'s isle", [["Ann", "Lee", 10, 2]]]}))["PlayerInitialized"][0]
        area_id, entities, grid, width, height, *_ = (await ask({"GoToArea": [area]}))["AreaState"]
        print(f"{area_id}: {width} x {height} tiles, {len(entities)} entities")
        update = await next_message(skip=("WorldClock",))  # GoToArea joined the area's room
        for entity_id, change in update["StateUpdate"][1]:
            if isinstance(change, dict) and "Full" in change and change["Full"][5]:  # field 5: pawn
                e = change["Full"]
                print(e[3][0], "at", e[1][:2], "is", e[5][1])  # name.full, position [x, y], pawn.activity

asyncio.run(main(sys.argv[1] if len(sys.argv) > 1 else "ann"))
