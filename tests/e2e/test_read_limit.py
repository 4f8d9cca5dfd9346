"""The read limit of the real binary: a message (and so a frame) of 1 MiB is read, decoded and answered, and
its log line carries 1,000 characters of its text form; one byte more is a read error that ends that
connection alone. The bounds on what the world keeps answer over the wire too."""

import asyncio
import re
import struct

import msgpack
import websockets

from voskel_e2e import check, connect, error, pack, recv_until, run_with_server, variant

LIMIT = 1024 * 1024
LOGGED_CHARS = 1000


def connect_of_size(total):
    """{"Connect": [name]} of exactly `total` bytes, the name a run of "a"."""
    head = b"\x81" + msgpack.packb("Connect") + b"\x91\xdb"
    length = total - len(head) - 4
    return head + struct.pack(">I", length) + b"a" * length, length


def colonists_of_size(total):
    """InitializeNewPlayer of minimal colonists, padded to exactly `total` bytes with the island name."""
    head = b"\x81" + msgpack.packb("InitializeNewPlayer") + b"\x92"
    n = (total - len(head) - 7) // 5  # str 8 header, array 32 header, 5 bytes a colonist
    island = total - len(head) - 7 - 5 * n
    return head + b"\xd9" + bytes([island]) + b"I" * island + b"\xdd" + struct.pack(">I", n) + \
        b"\x94\xa0\xa0\x00\x00" * n


async def reply(ws):
    return await recv_until(ws, lambda m: variant(m) not in ("StateUpdate", "WorldClock"))


async def scenario(server):
    bystander = await connect()
    await server.wait_line_async("[net] Connection 0 registered")

    # Exactly 1 MiB: read and decoded; the log line is cut after 1,000 characters of the text form.
    ws = await connect()
    await server.wait_line_async("[net] Connection 1 registered")
    message, length = connect_of_size(LIMIT)
    check(len(message) == LIMIT, "1 MiB message")
    await ws.send(message)
    check(await reply(ws) == error("Player name is too long (at most 64 characters)"), "1 MiB Connect answered")
    line = server.snapshot()[await server.wait_line_async(re.compile(r"^\[conn 1\] Connect "))]
    whole = len('Connect { player_name: "') + length + len('" }')
    shown = 'Connect { player_name: "' + "a" * (LOGGED_CHARS - len('Connect { player_name: "'))
    check(line == f"[conn 1] {shown}... ({whole - LOGGED_CHARS} more bytes)", f"capped log line: {line[:80]}...")

    # Minimal colonist records up to the limit decode too; the command refuses them.
    await ws.send(colonists_of_size(LIMIT))
    check(await reply(ws) == error("Not connected"), "colonist list answered")
    await ws.send(pack({"Connect": ["ann"]}))
    check(await reply(ws) == {"Welcome": ["ann"]}, "Connect")
    await ws.send(colonists_of_size(LIMIT))
    check(await reply(ws) == error("Too many colonists (at most 18)"), "too many colonists")

    # 1 MiB in two frames is one message of 1 MiB: read.
    message, _ = connect_of_size(LIMIT)
    await ws.send([message[:LIMIT // 2], message[LIMIT // 2:]])
    check(await reply(ws) == error("Player name is too long (at most 64 characters)"), "fragmented 1 MiB")

    # One byte more, in one frame or in two: a read error, and the connection ends.
    for conn, parts in ((2, 1), (3, 2)):
        victim = await connect()
        await server.wait_line_async(f"[net] Connection {conn} registered")
        message, _ = connect_of_size(LIMIT + 1)
        try:
            await victim.send(message if parts == 1 else [message[:LIMIT // 2], message[LIMIT // 2:]])
        except websockets.ConnectionClosed:
            pass  # the server may close before the last frame has gone out
        await server.wait_line_async(re.compile(rf"^\[conn {conn}\] read error: "), timeout=15)
        await server.wait_line_async(re.compile(rf"conn_id={conn} disconnected$"))
        await server.wait_line_async(f"[net] Connection {conn} unregistered")
        check(not server.lines_matching(rf"^\[conn {conn}\] Connect "), "nothing of it was decoded")
        try:
            await asyncio.wait_for(victim.recv(), timeout=10)
            check(False, "the connection should have been closed")
        except Exception as e:  # closed by the server
            check("timeout" not in type(e).__name__.lower(), f"closed, not silent: {e!r}")

    # The other connections go on.
    await bystander.send(pack("Ping"))
    check(await reply(bystander) == "Pong", "bystander served")
    await ws.send(pack("Ping"))
    check(await reply(ws) == "Pong", "1 MiB sender still served")

    # What the world keeps is bounded over the wire as well.
    await ws.send(pack({"SubscribeToArea": ["m" * 257]}))
    check(await reply(ws) == error("Area id is too long (at most 256 characters)"), "area id")
    await ws.send(pack({"DebugSpawnFaction": ["f" * 65, 1]}))
    check(await reply(ws) == error("Faction id is too long (at most 64 characters)"), "faction id")
    await ws.close()
    await bystander.close()


if __name__ == "__main__":
    run_with_server(scenario)
