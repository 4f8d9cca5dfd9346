"""Subscribers that never read cost the tick next to nothing. 500 connections each subscribe to 256
busy islands and then stop reading (each opened again once the server has closed it for not reading);
meanwhile the game loop's tick stays under 10 ms, a well-behaved client's Ping under 100 ms at the
99th percentile, and standard error grows by less than 10 MB a minute: the state updates dropped
for a full queue are counted per connection, 20 lines a second and then one count a second.

The connections come from 127.0.0.2 on, 50 from each address, within the server's bound of
connections per address; their sockets take in little unread, so that the server's queues fill
soon. The measure starts once half of them have been closed for not reading, while they are opened
again. A debug or sanitizer build runs 100 connections with bounds ten times looser. The load runs
in child processes of their own."""

import asyncio
import multiprocessing
import random
import re
import statistics
import time

import websockets

from voskel_e2e import Client, Server, check, colonist, connect, is_optimized, pack, run, server_binary, unpack

ISLANDS = 256
PROCESSES = 10
MEASURE_SECONDS = 20.0
PING_GAP = 0.05
STRICT_TICK_MS, STRICT_P99_MS, STRICT_LOG_MB_PER_MINUTE = 10.0, 100.0, 10.0
NOT_READING_SECONDS = 10.0  # the server's not-reading limit
OK = b"\xa2Ok"
BACKGROUND = (b"\x81\xabStateUpdate", b"\x81\xaaWorldClock")
SYSTEMS = re.compile(r"^\[tick (\d+)\] systems ms/(\d+)t (.*)$")
NOT_READING = r"^\[conn \d+\] not reading: outbound queue full for 10s: closing$"
DROPPED = re.compile(r"^\[net\] (\d+) more state updates to conn (\d+) dropped$")


async def subscriber(slot, areas, subscribed, stop):
    """Subscribes to every area, reading the replies, then reads nothing more until the server closes
    the connection; then does it again, until `stop`."""
    first = True
    while not stop.is_set():
        try:
            ws = await connect(slot=slot, rcvbuf=16 * 1024)
            for area in areas:
                await ws.send(pack({"SubscribeToArea": [area]}))
            oks = 0
            while oks < len(areas):
                # The updates of the areas subscribed so far come in between; only their first bytes
                # are looked at.
                raw = await asyncio.wait_for(ws.recv(), timeout=60)
                if raw == OK:
                    oks += 1
                else:
                    check(raw.startswith(BACKGROUND), f"unexpected reply {unpack(raw)!r}")
            if first:
                with subscribed.get_lock():
                    subscribed.value += 1
                first = False
            # Not reading: the server closes the connection after its queue has been full for 10 s. The
            # client sees no end (its buffers are full, so the server's end stays unsent): it gives up
            # a little after the server has, and opens again.
            until = time.monotonic() + NOT_READING_SECONDS + 2
            while not stop.is_set() and time.monotonic() < until:
                await asyncio.sleep(0.2)
            ws.transport.abort()
        except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException):
            await asyncio.sleep(0.2)


def subscriber_process(slots, areas, subscribed, stop):
    async def all_of_them():
        await asyncio.gather(*[subscriber(slot, areas, subscribed, stop) for slot in slots])
    asyncio.run(all_of_them())


def pipeline_means_ms(lines):
    """The mean tick pipeline (the sum of the step means) of every statistics window among `lines`."""
    means = []
    for line in lines:
        m = SYSTEMS.match(line)
        if m:
            ticks = int(m.group(2))
            total = sum(float(field.split("=")[1]) for field in m.group(3).split())
            means.append(total / ticks)
    return means


async def scenario(server, strict):
    connections = 500 if strict else 100
    tick_limit = STRICT_TICK_MS if strict else 10 * STRICT_TICK_MS
    p99_limit = STRICT_P99_MS if strict else 10 * STRICT_P99_MS

    # The islands, founded under ever new names over one connection; three colonists each keep
    # their island's update going every tick.
    owner = await Client.open()
    areas = []
    for i in range(ISLANDS):
        check(await owner.request({"Connect": [f"p{i}"]}) == {"Welcome": [f"p{i}"]}, f"welcome {i}")
        init = {"InitializeNewPlayer": ["", [colonist("A", str(i)), colonist("B", str(i)), colonist("C", str(i))]]}
        check(await owner.request(init, timeout=60) == {"PlayerInitialized": [f"map_p{i}"]}, f"island {i}")
        areas.append(f"map_p{i}")
    await owner.close()
    good = await Client.open()

    ctx = multiprocessing.get_context("fork")
    subscribed, stop = ctx.Value("i", 0), ctx.Event()
    per = connections // PROCESSES
    children = [ctx.Process(target=subscriber_process, args=(range(p * per, (p + 1) * per), areas, subscribed, stop),
                            daemon=True) for p in range(PROCESSES)]
    for c in children:
        c.start()
    try:
        deadline = time.monotonic() + (240 if strict else 400)
        while subscribed.value < connections:
            check(time.monotonic() < deadline, f"only {subscribed.value} of {connections} subscribed")
            check(await good.request("Ping", timeout=30) == "Pong", "Pong while they subscribe")
            await asyncio.sleep(0.2)
        # The queues fill once the sockets' buffers are full; the measure starts once half of the
        # connections have been closed for it, and goes on while they are opened again.
        while len(server.lines_matching(NOT_READING)) < connections // 2:
            check(time.monotonic() < deadline + 120, "the connections that do not read are not closed")
            check(await good.request("Ping", timeout=30) == "Pong", "Pong while the queues fill")
            await asyncio.sleep(0.2)
        start = len(server.snapshot())
        before = sum(len(line) + 1 for line in server.snapshot())
        measured = time.monotonic()
        rtts = []
        while time.monotonic() - measured < MEASURE_SECONDS:
            sent = time.monotonic()
            check(await good.request("Ping", timeout=30) == "Pong", "Pong")
            rtts.append((time.monotonic() - sent) * 1000.0)
            await asyncio.sleep(random.uniform(0.5 * PING_GAP, 1.5 * PING_GAP))  # not in step with the ticks
        seconds = time.monotonic() - measured
        lines = server.snapshot()
        growth = sum(len(line) + 1 for line in lines) - before
    finally:
        stop.set()
        for c in children:
            c.join(timeout=20)
            if c.is_alive():
                c.kill()

    rtts.sort()
    p99 = rtts[min(len(rtts) - 1, int(len(rtts) * 0.99))]
    means = pipeline_means_ms(lines[start:])
    dropped = [DROPPED.match(line) for line in lines[start:] if DROPPED.match(line)]
    per_minute = growth / 1e6 * 60.0 / seconds
    closed = sum(1 for line in lines[start:] if re.search(NOT_READING, line))
    registered = sum(1 for line in lines[start:] if line.endswith(" registered"))
    dropping = len({m.group(2) for m in dropped})
    print(f"while measuring: {closed} connections closed for not reading, {registered} opened again, "
          f"{dropping} with updates dropped")
    print(f"{connections} connections x {ISLANDS} subscriptions, {seconds:.0f} s: {len(rtts)} pings, median "
          f"{statistics.median(rtts):.1f} ms, p99 {p99:.1f} ms, max {rtts[-1]:.1f} ms; tick pipeline means "
          f"{', '.join(f'{m:.2f}' for m in means)} ms; {sum(int(m.group(1)) for m in dropped)} dropped updates "
          f"counted in {len(dropped)} lines; standard error grew by {per_minute:.2f} MB a minute")
    check(means, "no statistics window closed while measuring")
    if max(means) >= tick_limit:
        print("\n".join(line for line in lines[start:] if SYSTEMS.match(line)))
    check(max(means) < tick_limit, f"tick {max(means):.2f} ms over {tick_limit} ms")
    check(p99 < p99_limit, f"Ping p99 {p99:.1f} ms over {p99_limit} ms")
    check(dropped, "the dropped updates are counted")
    check(per_minute < STRICT_LOG_MB_PER_MINUTE, f"standard error grew by {per_minute:.2f} MB a minute")
    failed = sum(1 for line in lines[start:] if line == "[net] Failed to send state update to subscriber")
    check(failed <= connections * 20 * (seconds + 2), f"{failed} dropped-update lines: past 20 a second")
    check(await good.request("Ping", timeout=10) == "Pong", "the good client is still served")
    await good.close()


def main():
    binary = server_binary()
    strict = is_optimized(binary)
    with Server(binary) as server:
        run(scenario(server, strict), timeout=600)
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
