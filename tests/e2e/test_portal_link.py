"""Two players link their portals over the wire: ann offers a link from her portal to bob's, bob
accepts it, and bob breaks it again; after every step both clients, each subscribed to both islands,
see both portals' new state in the state updates, and the portal list shows each the other's portal
with its new status. A running world only gets player portals from finished buildings, so the
portals come from a save: the players embark, the world is saved, one portal is added to each
island in the save file, and the server is started again from it."""

import json
import os
import tempfile
import uuid

from voskel_e2e import (ID, NAME, OWNER_ID, PENDING, PORTAL_LINK, POSITION, RENDER, TELEPORTER, Client, Server,
                        check, colonist, embark, full, run, save_files, save_game, server_binary)

PLAYERS = ("ann", "bob")
UPDATE_TIMEOUT = 30.0  # sanitizer builds tick slowly

UNLINKED = ["", 0, 0, "Player Portal"]
NO_OFFERS = [[], None]


def island(player):
    return f"map_{player}"


async def embark_and_save(server):
    clients = []
    for name in PLAYERS:
        client = await Client.open()
        await embark(client, name, [colonist("Ada", "One")])
        clients.append(client)
    path, _size = await save_game(server, clients[0])
    for client in clients:
        await client.close()
    return path


def free_tile(document, area):
    """A grass tile of the area that no saved entity covers, away from the map's edge."""
    carte = next(m for m in document["maps"] if m["id"] == area)
    taken = set()
    for e in document["entities"]:
        pos = e.get("position")
        if pos is None or pos["area"] != area:
            continue
        size = e.get("size") or {"width": 1, "height": 1}
        for dy in range(max(size["height"], 1)):
            for dx in range(max(size["width"], 1)):
                taken.add((pos["x"] + dx, pos["y"] + dy))
    for y in range(1, carte["height"] - 1):
        for x in range(1, carte["width"] - 1):
            if carte["grid"][y][x] == "Grass" and (x, y) not in taken:
                return x, y
    raise AssertionError(f"no free tile on {area}")


def player_portal(owner, tile):
    """An unlinked, open player portal in its save form, as a finished building leaves one."""
    x, y = tile
    return {
        "id": str(uuid.uuid4()),
        "position": {"x": x, "y": y, "area": island(owner)},
        "render": {"sprite_x": 1, "sprite_y": 6, "width": 1, "height": 1, "layer": 8},
        "name": {"full": "Player Portal", "first": "Player Portal", "last": ""},
        "owner": {"id": owner},
        "teleporter": {"to_area": "", "to_x": 0, "to_y": 0, "label": "Player Portal"},
        "portal_link": {"is_open": True},
        "pending_portal_offers": {"incoming": [], "outgoing": None},
    }


def first_full_states(client, start, ids):
    """The first full state of each of `ids` in the client's state updates from index `start` on."""
    seen = {}
    for entity_id, change in client.deltas(start):
        entity = full(change)
        if entity_id in ids and entity_id not in seen and entity is not None:
            seen[entity_id] = entity
    return seen


class Table:
    """Both players' clients and portals after the load."""

    def __init__(self, server, clients, portals, names):
        self.server = server
        self.clients = clients  # player -> Client
        self.portals = portals  # player -> saved portal entity
        self.names = names      # player -> display name of the player's island

    def pid(self, player):
        return self.portals[player]["id"]

    def tile(self, player):
        pos = self.portals[player]["position"]
        return pos["x"], pos["y"]

    def linked_to(self, player):
        """The teleporter of a portal linked to `player`'s portal."""
        x, y = self.tile(player)
        return [island(player), x, y, f"Go to {self.names[player]}"]

    def row(self, player, status):
        x, y = self.tile(player)
        return [self.pid(player), player, island(player), self.names[player], x, y, status]

    def marks(self):
        return {c: len(c.updates) for c in self.clients.values()}

    async def both_see(self, marks, expected, what):
        """Each client's first full state of each portal after `marks` is the expected
        (teleporter, portal link, pending offers)."""
        ids = {self.pid(p): want for p, want in expected.items()}
        for player, client in self.clients.items():
            def arrived(c):
                return len(first_full_states(c, marks[c], ids)) == len(ids)
            try:
                await client.wait_for(arrived, timeout=UPDATE_TIMEOUT)
            except AssertionError as e:
                raise AssertionError(f"{what}: {player} is not sent both portals: {e}") from None
            got = first_full_states(client, marks[client], ids)
            for pid, want in ids.items():
                e = got[pid]
                seen = (e[TELEPORTER], e[PORTAL_LINK], e[PENDING])
                check(seen == want, f"{what}: {player} sees portal {pid} as {seen!r}, expected {want!r}")

    async def lists_show(self, status, what):
        for player, client in self.clients.items():
            other = next(p for p in PLAYERS if p != player)
            got = await client.request("ListAvailablePortals")
            check(got == {"PortalList": [[self.row(other, status)]]}, f"{what}: {player}'s list {got!r}")

    async def logged(self, line, start):
        await self.server.wait_line_async(line, timeout=UPDATE_TIMEOUT, start=start)


async def rejoin(server, portals):
    clients, names = {}, {}
    for name in PLAYERS:
        client = await Client.open()
        check(await client.request({"Connect": [name]}) == {"Welcome": [name]}, f"welcome {name} after the load")
        status = await client.request("CheckPlayer")
        check(status == {"PlayerStatus": [False, island(name)]}, f"{name} is known: {status!r}")
        clients[name] = client
    for name, client in clients.items():
        other = next(p for p in PLAYERS if p != name)
        state = (await client.request({"GoToArea": [island(name)]}))["AreaState"]
        names[name] = state[5].strip()
        check(await client.request({"SubscribeToArea": [island(other)]}) == "Ok", f"{name} watches {other}")
        mine = [e for e in state[1] if e[ID] == portals[name]["id"]]
        check(len(mine) == 1, f"{name}'s portal is on {island(name)}")
        saved = portals[name]
        pos = saved["position"]
        check(mine[0][POSITION] == [pos["x"], pos["y"], pos["area"]], f"{name}'s portal position {mine[0][POSITION]!r}")
        check(mine[0][RENDER] == [1, 6, 1, 1, 8], f"{name}'s portal render {mine[0][RENDER]!r}")
        check(mine[0][NAME] == ["Player Portal", "Player Portal", ""], f"{name}'s portal name {mine[0][NAME]!r}")
        check(mine[0][OWNER_ID] == name, f"{name}'s portal owner {mine[0][OWNER_ID]!r}")
        check((mine[0][TELEPORTER], mine[0][PORTAL_LINK], mine[0][PENDING]) == (UNLINKED, [True], NO_OFFERS),
              f"{name}'s portal is loaded free and open: {mine[0]!r}")
    return clients, names


async def link_and_break(server, portals):
    clients, names = await rejoin(server, portals)
    t = Table(server, clients, portals, names)
    ann, bob = clients["ann"], clients["bob"]
    a, b = t.pid("ann"), t.pid("bob")

    await t.lists_show("Free", "before any offer")

    # ann offers: her portal records the offer made, bob's the offer received.
    marks, start = t.marks(), len(server.snapshot())
    await ann.send({"OfferPortalLink": [a, b]})
    check(await ann.request("Ping") == "Pong", "an offer is not answered")
    await t.logged(f"[portal] Offer: {a} -> {b}", start)
    await t.both_see(marks, {"ann": (UNLINKED, [True], [[], [b, "bob"]]),
                             "bob": (UNLINKED, [True], [[[a, "ann"]], None])}, "offer")
    got = await bob.request("ListAvailablePortals")
    check(got == {"PortalList": [[t.row("ann", "PendingOutgoingToMe")]]}, f"bob's list after the offer {got!r}")
    got = await ann.request("ListAvailablePortals")
    check(got == {"PortalList": [[t.row("bob", "PendingIncomingFromMe")]]}, f"ann's list after the offer {got!r}")

    # Only the receiving portal's owner can accept, and only on the portal that holds the offer.
    start = len(server.snapshot())
    for message, text in [({"AcceptPortalLink": [b, a]}, "Not your portal"),
                          ({"AcceptPortalLink": [a, b]}, "No matching incoming offer")]:
        got = await ann.request(message)
        check(got == {"Error": [text]}, f"ann sends {message!r}: {got!r}")

    # bob accepts: each portal leads to the other's tile and names the other's island; no offer is left.
    marks = t.marks()
    await bob.send({"AcceptPortalLink": [b, a]})
    check(await bob.request("Ping") == "Pong", "an accept is not answered")
    await t.logged(f"[portal] Link established: {b} <-> {a}", start)
    refused = [line for line in server.snapshot()[start:]
               if line.startswith("[portal]") and not line.startswith("[portal] Link established")]
    check(refused == [], f"the refused accepts log nothing: {refused!r}")
    await t.both_see(marks, {"ann": (t.linked_to("bob"), [True], NO_OFFERS),
                             "bob": (t.linked_to("ann"), [True], NO_OFFERS)}, "accept")
    await t.lists_show("Linked", "after the accept")

    # bob breaks the link: both ends are free again, their switches untouched.
    marks, start = t.marks(), len(server.snapshot())
    await bob.send({"BreakPortalLink": [b]})
    check(await bob.request("Ping") == "Pong", "a break is not answered")
    await t.logged(f"[portal] Link broken: {b}", start)
    await t.both_see(marks, {"ann": (UNLINKED, [True], NO_OFFERS), "bob": (UNLINKED, [True], NO_OFFERS)}, "break")
    await t.lists_show("Free", "after the break")

    for client in clients.values():
        await client.close()


def main():
    binary = server_binary()
    with save_files(binary) as (_save_dir, made):
        with Server(binary) as server:
            path = run(embark_and_save(server), timeout=180)
        made.append(path)
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        portals = {name: player_portal(name, free_tile(document, island(name))) for name in PLAYERS}
        document["entities"].extend(portals.values())
        with tempfile.TemporaryDirectory() as tmp:
            edited = os.path.join(tmp, "with-portals.json")
            with open(edited, "w", encoding="utf-8") as f:
                json.dump(document, f)
            with Server(binary, ["--load", edited]) as server:
                check(f"Loaded save file: {edited}" in server.snapshot(), "the edited save is loaded")
                run(link_and_break(server, portals), timeout=300)
                check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
