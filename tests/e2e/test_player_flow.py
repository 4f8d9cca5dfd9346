"""The main road: a client connects, embarks on a new island, goes there, and sees its area's
changes in state updates; a second client subscribed to the same area gets the same bytes."""

from voskel_e2e import (ENTITY_TYPE, ID, NAME, OWNER_ID, PAWN, Client, Server, check, colonist, run, server_binary,
                        unpack)


async def scenario():
    ann = await Client.open()
    watcher = await Client.open()
    bob = await Client.open()

    check(await ann.request({"Connect": ["ann"]}) == {"Welcome": ["ann"]}, "Welcome")
    check(await ann.request("CheckPlayer") == {"PlayerStatus": [True, None]}, "is_new before embarking")
    # Both watch the island's area before it exists, so they see it come into being.
    check(await ann.request({"SubscribeToArea": ["map_ann"]}) == "Ok", "subscribe ann")
    check(await watcher.request({"SubscribeToArea": ["map_ann"]}) == "Ok", "subscribe watcher")

    init = {"InitializeNewPlayer": ["", [colonist("Ada", "One"), colonist("Bo", "Two"), colonist("Cy", "Three")]]}
    check(await ann.request(init) == {"PlayerInitialized": ["map_ann"]}, "embark")
    check(await ann.request(init) == {"Error": ["Player already initialized"]}, "second embark refused")
    check(await ann.request("CheckPlayer") == {"PlayerStatus": [False, "map_ann"]}, "not new any more")

    state = (await ann.request({"GoToArea": ["map_ann"]}))["AreaState"]
    area_id, entities, grid, width, height, display_name, owner, tick = state
    check((area_id, width, height, display_name, owner) == ("map_ann", 48, 36, "ann's Island", "ann"),
          f"area header {state[0]!r} {state[3:7]!r}")
    check(len(grid) == 36 and all(len(row) == 48 for row in grid), "grid of 48 x 36")
    check(all(len(e) == 46 for e in entities), "every entity view has 46 elements")
    pawns = [e for e in entities if e[PAWN] is not None]
    check(sorted(e[NAME][0] for e in pawns) == ["Ada One", "Bo Two", "Cy Three"], f"colonists {pawns!r}")
    check(all(e[OWNER_ID] == "ann" for e in pawns), "colonists owned by ann")
    trees = [e for e in entities if isinstance(e[ENTITY_TYPE], str) and e[ENTITY_TYPE].startswith("Tree")]
    check(len(trees) > 0, "the island has trees")
    check(isinstance(tick, int) and tick > 0, "world tick")

    # The embark tick's changes arrive as Full deltas, the same bytes for both subscribers.
    await ann.wait_for(lambda c: len(c.updates) >= 1)
    await watcher.wait_for(lambda c: len(c.updates) >= 1)
    first = unpack(ann.updates[0])["StateUpdate"]
    check(first[0] == "map_ann", "update of the island")
    kinds = {next(iter(delta[1])) if isinstance(delta[1], dict) else delta[1] for delta in first[1]}
    check("Full" in kinds, f"Full deltas expected, got {kinds!r}")
    check(ann.updates[0] == watcher.updates[0], "both subscribers receive byte-identical state updates")

    colonists = (await ann.request("GetMyColonists"))["MyColonists"][0]
    check(len(colonists) == 3, "three colonists")

    check(await bob.request({"Connect": ["bob"]}) == {"Welcome": ["bob"]}, "bob")
    check(await bob.request({"Move": ["no-such-entity", 1, 1, "map_ann"]}) == {"Error": ["Entity not found"]},
          "move of an unknown entity")
    pawn_id = colonists[0][ID]
    check(await bob.request({"Move": [pawn_id, 1, 1, "map_ann"]}) == {"Error": ["You don't own that entity"]},
          "move of another player's pawn")
    # A successful Move answers nothing: the next reply is the Pong.
    await ann.send({"Move": [pawn_id, 20, 20, "map_ann"]})
    check(await ann.request("Ping") == "Pong", "nothing answers a successful Move")

    # The world clock goes out on multiples of 200, to every connection.
    await bob.wait_for(lambda c: len(c.clocks) >= 1, timeout=15)
    for client in (ann, watcher, bob):
        check(all(t % 200 == 0 for t in client.clocks), f"clock ticks {client.clocks!r}")

    for client in (ann, watcher, bob):
        await client.close()


def main():
    with Server(server_binary()):
        run(scenario(), timeout=180)
    print("ok")


if __name__ == "__main__":
    main()
