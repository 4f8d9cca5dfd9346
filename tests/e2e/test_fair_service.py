"""Fair service under hostile load. While ten clients pipeline FetchAreaState without ever reading,
one pipelines 1,000 DebugSpawnFaction without reading either and one stalls half-way through a
message, a well-behaved client's Ping keeps its pace and the server's memory stays bounded. After
10 s of a full queue the clients that do not read are disconnected, and after 30 s the one whose
message never completed, each with its own line, while the well-behaved client is still served.

The latency and memory bounds are those of an optimized build (99th percentile under 100 ms, resident
memory under 1 GB). A debug or sanitizer build is many times slower and a sanitizer's shadow memory
counts as resident, so against one the test checks bounds ten and three times looser.

The load runs in a child process of its own, so that its clients' traffic does not delay the
measuring client's event loop. Takes about 40 s."""

# The load keeps several cores busy while the test checks its figures.
# ctest: PROCESSORS 4

import asyncio
import multiprocessing
import os
import random
import re
import socket
import statistics
import time

import websockets

from voskel_e2e import HOST, PORT, Client, Server, check, is_optimized, pack, rss_mb, run, server_binary

HOSTILE = 10
FETCHES = 2000        # per hostile client; they stop being read long before
SPAWNS = 1000
PING_SECONDS = 20.0
PING_GAP = 0.05
NOT_READING_SECONDS = 10.0  # the server's not-reading limit
DEADLINE_SECONDS = 30.0     # and its message deadline

STRICT_P99_MS, STRICT_RSS_MB = 100.0, 1024.0


def handshake_raw():
    """A WebSocket client socket of our own, to send a frame's header and then stall."""
    s = socket.create_connection((HOST, PORT), timeout=10)
    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1024)
        if not chunk:
            raise AssertionError("handshake refused")
        head += chunk
    check(head.startswith(b"HTTP/1.1 101"), "raw handshake")
    return s


def half_message(s):
    """The first 1,000 bytes of a 512 KiB binary frame, masked; the rest never comes."""
    size = 512 * 1024
    header = bytes([0x82, 0x80 | 127]) + size.to_bytes(8, "big") + b"\x00\x00\x00\x00"
    s.sendall(header + bytes(1000))


async def connect_small():
    """A client whose socket takes in little unread, so that the server's queue for it fills soon
    (the kernel's buffers would otherwise hold megabytes of replies first)."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
    s.connect((HOST, PORT))
    s.setblocking(False)
    return await asyncio.wait_for(
        websockets.connect(f"ws://{HOST}:{PORT}/", sock=s, max_size=None, compression=None, ping_interval=None,
                           open_timeout=15, close_timeout=5),
        timeout=20)


async def load(ready, stop):
    hostile = [await connect_small() for _ in range(HOSTILE)]   # connections 1..10
    spawner = await connect_small()                              # connection 11, reads nothing either
    stalled = handshake_raw()                              # connection 12
    half_message(stalled)

    async def pipeline(ws, message, count):
        try:
            for _ in range(count):
                await ws.send(pack(message))
        except Exception:
            pass  # disconnected by the server, as it should be

    tasks = [asyncio.create_task(pipeline(ws, {"FetchAreaState": ["map_good"]}, FETCHES)) for ws in hostile]
    spawns = [{"DebugSpawnFaction": [f"npc_load_{i}", 1]} for i in range(SPAWNS)]

    async def spawn_all():
        try:
            for message in spawns:
                await spawner.send(pack(message))
        except Exception:
            pass

    tasks.append(asyncio.create_task(spawn_all()))
    ready.set()
    while not stop.is_set():
        await asyncio.sleep(0.1)
    for t in tasks:
        t.cancel()
    stalled.close()
    for ws in hostile + [spawner]:
        ws.transport.abort()


def load_process(ready, stop):
    asyncio.run(load(ready, stop))


async def scenario(server, strict):
    p99_limit = STRICT_P99_MS if strict else 10 * STRICT_P99_MS
    rss_limit = STRICT_RSS_MB if strict else 3 * STRICT_RSS_MB

    good = await Client.open()  # connection 0
    check(await good.request({"Connect": ["good"]}) == {"Welcome": ["good"]}, "Welcome")
    init = {"InitializeNewPlayer": ["", [["Ada", "One", 10, 2]]]}
    check(await good.request(init, timeout=60) == {"PlayerInitialized": ["map_good"]}, "embark")

    ctx = multiprocessing.get_context("fork")
    ready, stop = ctx.Event(), ctx.Event()
    child = ctx.Process(target=load_process, args=(ready, stop), daemon=True)
    child.start()
    try:
        check(await asyncio.get_running_loop().run_in_executor(None, ready.wait, 60), "load started")
        load_started = time.monotonic()
        await server.wait_line_async("[net] Connection 12 registered", timeout=60)

        rtts, peak_rss = [], 0.0
        while time.monotonic() - load_started < PING_SECONDS:
            sent = time.monotonic()
            check(await good.request("Ping", timeout=30) == "Pong", "Pong")
            rtts.append((time.monotonic() - sent) * 1000.0)
            peak_rss = max(peak_rss, rss_mb(server.proc.pid))
            await asyncio.sleep(random.uniform(0.5 * PING_GAP, 1.5 * PING_GAP))  # not in step with the ticks

        rtts.sort()
        p99 = rtts[min(len(rtts) - 1, int(len(rtts) * 0.99))]
        print(f"{len(rtts)} pings: median {statistics.median(rtts):.1f} ms, p99 {p99:.1f} ms, "
              f"max {rtts[-1]:.1f} ms; peak resident memory {peak_rss:.0f} MiB")
        if p99 >= p99_limit:
            print("\n".join(server.lines_matching(r"^\[tick \d+\] (over budget|systems|bcast)")[-12:]))
        check(p99 < p99_limit, f"Ping p99 {p99:.1f} ms over {p99_limit} ms")
        check(peak_rss < rss_limit, f"resident memory {peak_rss:.0f} MiB over {rss_limit} MiB")
        check(server.lines_matching(r"^\[conn 11\] DebugSpawnFaction"), "the spawner's commands ran")
        # (World clocks to the full queues of the clients that do not read are dropped, each with
        # its line; nothing to the client that reads.)
        check(not server.lines_matching(r"Failed to send to connection 0$"), "a message to the good client was dropped")

        # The clients that do not read are dropped after 10 s of a full queue (a slow build fills
        # their queues later), the stalled message after 30 s.
        slack = 30 if strict else 120
        for conn in range(1, HOSTILE + 2):
            await server.wait_line_async(
                f"[conn {conn}] not reading: outbound queue full for 10s: closing",
                timeout=max(NOT_READING_SECONDS + slack - (time.monotonic() - load_started), 1))
        waited = time.monotonic() - load_started
        check(waited >= NOT_READING_SECONDS - 2, f"dropped after {waited:.1f} s, before the limit")
        await server.wait_line_async("[conn 12] message not complete within 30s: closing",
                                     timeout=max(DEADLINE_SECONDS + 30 - (time.monotonic() - load_started), 1))
        waited = time.monotonic() - load_started
        check(waited >= DEADLINE_SECONDS - 2, f"the stalled message dropped after {waited:.1f} s, before its deadline")
        check(not server.lines_matching(r"^\[conn 0\] (not reading|message not complete)"),
              "the client that reads was dropped")
        await server.wait_line_async(re.compile(r"conn_id=12 disconnected$"), timeout=30)
        check(await good.request("Ping", timeout=10) == "Pong", "the good client is still served")
    finally:
        stop.set()
        child.join(timeout=20)
        if child.is_alive():
            child.kill()
    await good.close()


def main():
    binary = server_binary()
    strict = is_optimized(binary)
    with Server(binary) as server:
        run(scenario(server, strict), timeout=240)
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
