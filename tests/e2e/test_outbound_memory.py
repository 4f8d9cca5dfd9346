"""Clients that ask for large replies and never read cannot exhaust the server's memory. A player
lays out 1,024 zones; then 100 connections each ask for that area's whole state 100 times and read
nothing. Every queued byte counts against the connection's 16 MiB and the server's 256 MiB of
outbound memory: once the server's share is spent, the connection holding the most is closed with
its line, and every connection whose queue stays full is closed after 10 s. Resident memory stays
under 1 GB, a well-behaved client keeps being answered, and the server lives on.

An optimized build is held to the figures above; a debug or sanitizer build (shadow memory counts as
resident) to three times the memory, with fewer connections. The load runs in a child process so
that its traffic does not delay the measuring client's event loop."""

# The load keeps several cores busy while the test checks its figures.
# ctest: PROCESSORS 4

import asyncio
import multiprocessing
import re
import time

from test_fair_service import is_optimized, rss_mb
from voskel_e2e import Client, HOST, PORT, Server, check, client_socket, colonist, embark, pack, run, server_binary

ZONES = 1024
FETCHES = 100
FULL_LIMIT_SECONDS = 10.0
STRICT_RSS_MB = 1024.0
SERVER_CAP = re.compile(r"^\[conn (\d+)\] not reading: (\d+) bytes queued while the server's outbound memory is "
                        r"spent: closing$")
FULL_FOR = re.compile(r"^\[conn (\d+)\] not reading: outbound queue full for 10s: closing$")
# Replies to requests let in before the first one was known to be this large.
PAST_OWN = re.compile(r"^\[conn (\d+)\] not reading: (\d+) bytes queued, past the 16777216 bytes a connection may "
                      r"hold: closing$")
CLOSINGS = (SERVER_CAP, FULL_FOR, PAST_OWN)


def masked_frame(message):
    """One binary frame as a client sends it (masked, with a mask of zeros)."""
    payload = pack(message)
    n = len(payload)
    head = bytes([0x82]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + n.to_bytes(2, "big"))
    return head + bytes(4) + payload


def never_reading(slot):
    """A WebSocket client of our own that takes in little unread and then reads nothing at all (a client
    library would read on behind its back)."""
    s = client_socket(slot, rcvbuf=16 * 1024)
    s.settimeout(30)
    s.connect((HOST, PORT))
    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        check(chunk != b"", "handshake refused")
        head += chunk
    check(head.startswith(b"HTTP/1.1 101"), "handshake")
    return s


def load_process(connections, ready, stop):
    # The requests are small enough to sit in the socket's send buffer: sending never waits.
    fetches = masked_frame({"FetchAreaState": ["map_zoner"]}) * FETCHES
    hostile = []
    for slot in range(connections):
        s = never_reading(slot)
        s.sendall(fetches)
        hostile.append(s)
    ready.set()
    stop.wait(600)
    for s in hostile:
        s.close()


async def lay_out_zones(client):
    area = await embark(client, "zoner", [colonist("Zed", "One")])
    for i in range(ZONES):
        await client.send({"CreateZone": ["", i % 32, i // 32, 1, 1, "Stockpile", False]})
    reply = await client.request({"FetchAreaState": [area]}, timeout=60)
    entities = reply["AreaState"][1] if isinstance(reply, dict) and "AreaState" in reply else None
    check(entities is not None, f"area state: {str(reply)[:200]}")
    check(len(entities) > ZONES, f"{len(entities)} entities with the zones")
    return area


async def scenario(server, strict):
    connections = 100 if strict else 30
    rss_limit = STRICT_RSS_MB if strict else 3 * STRICT_RSS_MB
    good = await Client.open()  # connection 0
    await lay_out_zones(good)
    first_hostile = 1

    ctx = multiprocessing.get_context("fork")
    ready, stop = ctx.Event(), ctx.Event()
    child = ctx.Process(target=load_process, args=(connections, ready, stop), daemon=True)
    child.start()
    peak = 0.0
    try:
        check(await asyncio.get_running_loop().run_in_executor(None, ready.wait, 120), "load started")
        started = time.monotonic()
        # Every hostile connection is closed, by the server's cap or after 10 s of a full queue.
        closed = set()
        deadline = started + FULL_LIMIT_SECONDS + (120 if strict else 240)
        while len(closed) < connections:
            check(time.monotonic() < deadline, f"only {len(closed)} of {connections} connections closed")
            check(await good.request("Ping", timeout=30) == "Pong", "the well-behaved client is served")
            peak = max(peak, rss_mb(server.proc.pid))
            closed = {int(m.group(1)) for line in server.snapshot() for rx in CLOSINGS for m in [rx.match(line)] if m}
            await asyncio.sleep(0.1)
        by_cap = [SERVER_CAP.match(line) for line in server.snapshot() if SERVER_CAP.match(line)]
        by_time = server.lines_matching(FULL_FOR.pattern)
        by_own = server.lines_matching(PAST_OWN.pattern)
        print(f"{connections} connections: peak resident memory {peak:.0f} MiB; {len(by_cap)} closed by the "
              f"server's cap, {len(by_time)} after 10 s of a full queue, {len(by_own)} past their own bound, "
              f"all within {time.monotonic() - started:.1f} s")
        check(closed == set(range(first_hostile, first_hostile + connections)), f"closed {sorted(closed)}")
        check(len(by_cap) + len(by_time) + len(by_own) == connections, "each connection closed once")
        if strict:
            check(by_cap, "the server's cap closed connections: 100 full queues would hold far more than 256 MiB")
        check(0 not in closed, "the well-behaved client was closed")
        # The server's cap is 256 MiB: whoever it closed held at most the per-connection 16 MiB.
        for m in by_cap:
            check(0 < int(m.group(2)) <= 16 * 1024 * 1024, f"closed holding {m.group(2)} bytes")
        check(peak < rss_limit, f"resident memory {peak:.0f} MiB over {rss_limit} MiB")
    finally:
        stop.set()
        child.join(timeout=20)
        if child.is_alive():
            child.kill()
    check(await good.request("Ping", timeout=10) == "Pong", "the well-behaved client is still served")
    await good.close()


def main():
    binary = server_binary()
    strict = is_optimized(binary)
    with Server(binary) as server:
        run(scenario(server, strict), timeout=420)
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
