"""The portal commands over the wire: unknown ids, other players' entities and entities that are not
portals get their texts, looked up first, then owner, then kind; refused commands change nothing
and log nothing; the portal list is a reply for every connection, connected or not."""

from voskel_e2e import ENTITY_TYPE, ID, OWNER_ID, Client, Server, check, colonist, embark, error, run, server_binary

async def embark_two(client, name):
    """Embarks `name` with two colonists; gives the first one's id."""
    await embark(client, name, [colonist("Ada", "One"), colonist("Bo", "Two")])
    colonists = (await client.request("GetMyColonists"))["MyColonists"][0]
    check(len(colonists) == 2, f"{name}'s colonists")
    return colonists[0][ID]

async def scenario(server):
    ann = await Client.open()
    bob = await Client.open()
    stranger = await Client.open()  # never connects
    anns_pawn = await embark_two(ann, "ann")
    bobs_pawn = await embark_two(bob, "bob")

    entities = (await ann.request({"GoToArea": ["map_ann"]}))["AreaState"][1]
    trees = [e for e in entities
             if isinstance(e[ENTITY_TYPE], str) and e[ENTITY_TYPE].startswith("Tree") and e[OWNER_ID] is None]
    check(trees, "the island has trees without an owner")
    tree = trees[0][ID]

    # Every other player's portal is listed; there are none, and the empty list is still a reply.
    for client in (ann, bob, stranger):
        check(await client.request("ListAvailablePortals") == {"PortalList": [[]]}, "empty portal list")

    start = len(server.snapshot())
    cases = [
        # Unknown ids: each command's look-up text, whatever the other id names.
        ({"OfferPortalLink": ["no-such-portal", bobs_pawn]}, "Source portal not found"),
        ({"OfferPortalLink": [bobs_pawn, "no-such-portal"]}, "Target portal not found"),
        ({"CancelPortalOffer": ["no-such-portal"]}, "Portal not found"),
        ({"AcceptPortalLink": ["no-such-portal", bobs_pawn]}, "My portal not found"),
        ({"AcceptPortalLink": [bobs_pawn, "no-such-portal"]}, "Source portal not found"),
        ({"RejectPortalLink": ["no-such-portal", bobs_pawn]}, "My portal not found"),
        ({"BreakPortalLink": ["no-such-portal"]}, "Portal not found"),
        ({"SetPortalOpen": ["no-such-portal", True]}, "Portal not found"),
        # Another player's entity, then an entity without any owner.
        ({"OfferPortalLink": [bobs_pawn, anns_pawn]}, "Not your portal"),
        ({"CancelPortalOffer": [bobs_pawn]}, "Not your portal"),
        ({"AcceptPortalLink": [bobs_pawn, anns_pawn]}, "Not your portal"),
        ({"RejectPortalLink": [bobs_pawn, "no-such-portal"]}, "Not your portal"),
        ({"BreakPortalLink": [bobs_pawn]}, "Not your portal"),
        ({"SetPortalOpen": [bobs_pawn, False]}, "Not your portal"),
        ({"OfferPortalLink": [tree, bobs_pawn]}, "Portal has no owner"),
        ({"CancelPortalOffer": [tree]}, "Portal has no owner"),
        ({"AcceptPortalLink": [tree, bobs_pawn]}, "Portal has no owner"),
        ({"RejectPortalLink": [tree, bobs_pawn]}, "Portal has no owner"),
        ({"BreakPortalLink": [tree]}, "Portal has no owner"),
        ({"SetPortalOpen": [tree, True]}, "Portal has no owner"),
        # The player's own entity that is not a portal.
        ({"OfferPortalLink": [anns_pawn, bobs_pawn]}, "Not a player portal"),
        ({"CancelPortalOffer": [anns_pawn]}, "Not a player portal"),
        ({"AcceptPortalLink": [anns_pawn, bobs_pawn]}, "Not a player portal"),
        ({"RejectPortalLink": [anns_pawn, bobs_pawn]}, "Not a player portal"),
        ({"BreakPortalLink": [anns_pawn]}, "Not a player portal"),
        ({"SetPortalOpen": [anns_pawn, False]}, "Not a player portal"),
    ]
    for message, text in cases:
        got = await ann.request(message)
        check(got == error(text), f"{message!r}: expected {text!r}, got {got!r}")

    # A connection that has not connected acts with the empty player id.
    check(await stranger.request({"SetPortalOpen": [anns_pawn, True]}) == error("Not your portal"),
          "unconnected SetPortalOpen")
    check(await stranger.request({"CancelPortalOffer": [tree]}) == error("Portal has no owner"),
          "unconnected CancelPortalOffer")
    # The empty id names nothing.
    check(await bob.request({"BreakPortalLink": [""]}) == error("Portal not found"), "empty id")

    check(await ann.request("Ping") == "Pong", "still served")
    portal_lines = [line for line in server.snapshot()[start:] if line.startswith("[portal]")]
    check(portal_lines == [], f"refusals log nothing: {portal_lines!r}")

    for client in (ann, bob, stranger):
        await client.close()

def main():
    with Server(server_binary()) as server:
        run(scenario(server), timeout=180)
    print("ok")

if __name__ == "__main__":
    main()
