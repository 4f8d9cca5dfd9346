"""One address cannot take the server's descriptors. 2,000 connections from 127.0.0.2, each sending
its handshake: the server keeps 64 of them and closes the rest as soon as it accepts them, writing
its line at most once a second for the address; meanwhile a client from 127.0.0.3 connects in under
a second and is served. Once the 64 close, 127.0.0.2 connects again."""

import asyncio
import re
import time

import websockets

from voskel_e2e import (HOST, PER_SOURCE_ADDRESS, PORT, Server, check, client_socket, connect, is_optimized, pack,
                        raise_descriptor_limit, recv_bytes, run, server_binary, source_address)

FLOOD = 2000
PER_ADDRESS = 64  # the server's bound
CROWD, OTHER = 0, PER_SOURCE_ADDRESS  # client slots: 127.0.0.2 and 127.0.0.3
HANDSHAKE = (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
REFUSED = re.compile(r"^\[net\] 127\.0\.0\.2: too many connections from this address \(at most 64\): closing")


async def handshake(loop, s):
    """True when the server answers the handshake, False when it closes the socket instead."""
    try:
        await loop.sock_connect(s, (HOST, PORT))
        await loop.sock_sendall(s, HANDSHAKE)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = await loop.sock_recv(s, 1024)
            if not chunk:
                return False
            head += chunk
        return head.startswith(b"HTTP/1.1 101")
    except OSError:
        return False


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

    socks = []
    for _ in range(FLOOD):
        s = client_socket(CROWD)
        s.setblocking(False)
        socks.append(s)
    started = time.monotonic()
    try:
        results = await asyncio.wait_for(asyncio.gather(*[handshake(loop, s) for s in socks]), timeout=120)
        flood_seconds = time.monotonic() - started
        kept = sum(results)
        check(kept == PER_ADDRESS, f"{kept} connections from one address kept")
        took = await served_from(OTHER)
        limit = 1.0 if strict else 5.0
        check(took < limit, f"a client from another address took {took:.2f} s")
        refused = server.lines_matching(REFUSED.pattern)
        seconds = time.monotonic() - started
        print(f"{FLOOD} connections from {source_address(CROWD)} in {flood_seconds:.1f} s: {kept} kept, "
              f"{FLOOD - kept} closed at accept with {len(refused)} lines; a client from {source_address(OTHER)} "
              f"served in {took * 1000:.0f} ms")
        check(refused, "the refusals are logged")
        check(len(refused) <= seconds + 2, f"{len(refused)} refusal lines in {seconds:.1f} s")
        check(not server.lines_matching(r"WS handshake failed"), "the refused ones never reached a handshake")
        check(not server.lines_matching(r"^\[net\] Connection limit of"), "the descriptors were never spent")
    finally:
        for s in socks:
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
