"""One address cannot take the server's descriptors. 2,000 connections from 127.0.0.2, each sending
its handshake: the server keeps 64 of them and closes the rest as soon as it accepts them, writing
its line at most once a second for the address; meanwhile a client from 127.0.0.3 connects in under
a second and is served. Once the 64 close, 127.0.0.2 connects again."""

import asyncio
import re
import time

import websockets

from voskel_e2e import (PER_SOURCE_ADDRESS, Server, check, connect, is_optimized, open_raw, pack, raise_descriptor_limit,
                        recv_bytes, run, server_binary, source_address)

FLOOD = 2000
PER_ADDRESS = 64  # the server's bound
CROWD, OTHER = 0, PER_SOURCE_ADDRESS  # client slots: 127.0.0.2 and 127.0.0.3
REFUSED = re.compile(r"^\[net\] 127\.0\.0\.2: too many connections from this address \(at most 64\): closing")


async def kept(loop, slot):
    """The socket of client `slot` when the server answers its handshake, None when it closes it."""
    try:
        return await open_raw(loop, slot)
    except (OSError, ConnectionError):
        return None


async def served_from(slot):
    """Connects as client `slot` (from its source address) and pings; gives the seconds it took."""
    started = time.monotonic()
    ws = await connect(slot=slot)
    await ws.send(pack("Ping"))
    check(await recv_bytes(ws, timeout=10) == b"\xa4Pong", "Pong")
    took = time.monotonic() - started
    await ws.close()
    return took


async def scenario(server, strict):
    loop = asyncio.get_running_loop()
    first = await connect()  # from 127.0.0.1, which the crowd does not count against
    await first.send(pack("Ping"))
    check(await recv_bytes(first) == b"\xa4Pong", "first Pong")

    started = time.monotonic()
    socks = []
    try:
        socks = await asyncio.wait_for(asyncio.gather(*[kept(loop, CROWD) for _ in range(FLOOD)]), timeout=120)
        flood_seconds = time.monotonic() - started
        kept_count = sum(1 for s in socks if s is not None)
        check(kept_count == PER_ADDRESS, f"{kept_count} connections from one address kept")
        took = await served_from(OTHER)
        limit = 1.0 if strict else 5.0
        check(took < limit, f"a client from another address took {took:.2f} s")
        refused = server.lines_matching(REFUSED.pattern)
        seconds = time.monotonic() - started
        print(f"{FLOOD} connections from {source_address(CROWD)} in {flood_seconds:.1f} s: {kept_count} kept, "
              f"{FLOOD - kept_count} closed at accept with {len(refused)} lines; a client from {source_address(OTHER)} "
              f"served in {took * 1000:.0f} ms")
        check(refused, "the refusals are logged")
        check(len(refused) <= seconds + 2, f"{len(refused)} refusal lines in {seconds:.1f} s")
        check(not server.lines_matching(r"WS handshake failed"), "the refused ones never reached a handshake")
        check(not server.lines_matching(r"^\[net\] Connection limit of"), "the descriptors were never spent")
    finally:
        for s in socks:
            if s is not None:
                s.close()
    # The places are given back as the connections close.
    deadline = time.monotonic() + 30
    while len(server.lines_matching(r"conn_id=\d+ disconnected$")) < PER_ADDRESS:
        check(time.monotonic() < deadline, "the kept connections did not all close")
        await asyncio.sleep(0.2)
    # (A connection's place is free once its last task has let go of the socket, just after its line.)
    deadline = time.monotonic() + 10
    while True:
        try:
            await served_from(CROWD)
            break
        except (OSError, websockets.exceptions.WebSocketException) as e:
            check(time.monotonic() < deadline, f"{source_address(CROWD)} is not served again: {e!r}")
            await asyncio.sleep(0.2)
    await first.close()


def main():
    raise_descriptor_limit(FLOOD + 256)  # the flood holds its sockets itself
    binary = server_binary()
    with Server(binary) as server:
        run(scenario(server, is_optimized(binary)), timeout=300)
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
