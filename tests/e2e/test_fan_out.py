"""Subscribers that never read cost the tick little. 500 connections each subscribe to 256 busy
islands and then stop reading; while all of them are subscribed, the game loop's tick stays under
10 ms and a well-behaved client's Ping under 100 ms at the 99th percentile. The server closes a
connection whose queue has been full for 10 s, and each is opened again and subscribes anew (tens
of thousands of subscriptions a wave): while they come and go, the same. A connection's
dropped state updates write at most 20 lines a second, and all connections together 200, the rest
counted once a second, so that those lines grow standard error by under 10 MB a minute.

The connections come from 127.0.0.2 on, 50 from each address, within the server's bound of
connections per address; their sockets take in little unread, so that the server's queues fill
soon. A debug or sanitizer build, many times slower, runs 50 connections (five to a child process)
with bounds ten times looser. The load runs in child processes of their own."""

# Ten child processes and the server's threads keep many cores busy while the test checks the tick:
# beside the unit tests on every core, a sanitizer build's tick was starved past its bound.
# ctest: PROCESSORS 8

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
QUIET_SECONDS = 12.0   # a statistics window (200 ticks) closes within it at full speed
CHURN_SECONDS = 20.0
# A measure lasts its seconds and, on a slow build or a busy machine whose 200 ticks take longer,
# until a statistics window has closed, for at most this long.
WINDOW_WAIT_SECONDS = 90.0
# The bounds of an optimized build, all subscribed and while they come and go; a debug or sanitizer
# build has the looser ones beside them.
STRICT_TICK_MS, STRICT_P99_MS = 10.0, 100.0
LOOSE_TICK_MS = 10 * STRICT_TICK_MS
LOOSE_CHURN_TICK_MS, LOOSE_P99_MS = 500.0, 10000.0
PING_GAP = 0.05
NOT_READING_SECONDS = 10.0  # the server's not-reading limit
# What the dropped-update lines may grow standard error by: those of all connections together are
# bounded (200 a second), the rest counted once a second in one line per connection. (The churn's own
# lines, a connection registered and joining its 256 rooms again, come on top.)
LOG_MB_PER_MINUTE = 10.0
OK = b"\xa2Ok"
BACKGROUND = (b"\x81\xabStateUpdate", b"\x81\xaaWorldClock")
SYSTEMS = re.compile(r"^\[tick (\d+)\] systems ms/(\d+)t (.*)$")
NOT_READING = r"^\[conn \d+\] not reading: outbound queue full for 10s: closing$"
FAILED = "[net] Failed to send state update to subscriber"
DROPPED = re.compile(r"^\[net\] (\d+) more state updates to conn (\d+) dropped$")


async def subscriber(slot, areas, subscribed, churn, stop):
    """Subscribes to every area, reading the replies, then reads nothing more; once `churn` is set,
    opens the connection again after the server has closed it, and so on until `stop`."""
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
            # client sees no end (its buffers are full, so the server's end stays unsent): once `churn`
            # is set, it gives up a little after the server has, and opens again.
            until = time.monotonic() + NOT_READING_SECONDS + 2
            while not stop.is_set() and (not churn.is_set() or time.monotonic() < until):
                await asyncio.sleep(0.2)
            ws.transport.abort()
        except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException):
            await asyncio.sleep(0.2)


def subscriber_process(slots, areas, subscribed, churn, stop):
    async def all_of_them():
        await asyncio.gather(*[subscriber(slot, areas, subscribed, churn, stop) for slot in slots])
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
    connections = 500 if strict else 50
    tick_limit = STRICT_TICK_MS if strict else LOOSE_TICK_MS
    churn_tick_limit = STRICT_TICK_MS if strict else LOOSE_CHURN_TICK_MS
    p99_limit = STRICT_P99_MS if strict else LOOSE_P99_MS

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
    subscribed, churn, stop = ctx.Value("i", 0), ctx.Event(), ctx.Event()
    per = connections // PROCESSES
    children = [ctx.Process(target=subscriber_process, args=(range(p * per, (p + 1) * per), areas, subscribed, churn, stop),
                            daemon=True) for p in range(PROCESSES)]
    for c in children:
        c.start()
    try:
        deadline = time.monotonic() + (240 if strict else 400)
        while subscribed.value < connections:
            check(time.monotonic() < deadline, f"only {subscribed.value} of {connections} subscribed")
            check(await good.request("Ping", timeout=30) == "Pong", "Pong while they subscribe")
            await asyncio.sleep(0.2)
        # Every connection subscribed and not reading: the tick and the Ping at their bounds.
        first = await measure(server, good, QUIET_SECONDS)
        first.report("all subscribed, none reading", connections)
        first.check_held(tick_limit, p99_limit, connections)
        # The queues fill once the sockets' buffers are full, and a connection whose queue has been
        # full for 10 s is closed and opened again: once half of them have been, the same bounds while
        # the others go on subscribing.
        churn.set()
        while len(server.lines_matching(NOT_READING)) < connections // 2:
            check(time.monotonic() < deadline + 120, "the connections that do not read are not closed")
            check(await good.request("Ping", timeout=30) == "Pong", "Pong while the queues fill")
            await asyncio.sleep(0.2)
        churn = await measure(server, good, CHURN_SECONDS)
        churn.report("closed and opened again", connections)
        churn.check_held(churn_tick_limit, p99_limit, connections)
        check(churn.dropped, "the dropped updates are counted")
    finally:
        stop.set()
        # A child blocked in a read or a connect sees `stop` only once that ends: the children have a
        # few seconds in all, then the rest are ended.
        ends = time.monotonic() + 5
        for c in children:
            c.join(timeout=max(0.0, ends - time.monotonic()))
            if c.is_alive():
                c.kill()
    check(await good.request("Ping", timeout=10) == "Pong", "the good client is still served")
    await good.close()


class Measure:
    """What a measure saw: the Ping round trips, the tick pipeline's statistics windows, the dropped-
    update lines and what standard error grew by."""

    def __init__(self, rtts, lines, growth, seconds):
        self.rtts = sorted(rtts)
        self.lines = lines
        self.seconds = seconds
        self.p99 = self.rtts[min(len(self.rtts) - 1, int(len(self.rtts) * 0.99))]
        self.means = pipeline_means_ms(lines)
        self.dropped = [m for m in (DROPPED.match(line) for line in lines) if m]
        self.failed = sum(1 for line in lines if line == FAILED)
        self.per_minute = growth / 1e6 * 60.0 / seconds
        dropped_bytes = sum(len(line) + 1 for line in lines if line == FAILED or DROPPED.match(line))
        self.dropped_per_minute = dropped_bytes / 1e6 * 60.0 / seconds

    def report(self, what, connections):
        closed = sum(1 for line in self.lines if re.search(NOT_READING, line))
        opened = sum(1 for line in self.lines if line.endswith(" registered"))
        dropping = len({m.group(2) for m in self.dropped})
        print(f"{connections} connections x {ISLANDS} subscriptions, {what}, {self.seconds:.0f} s: "
              f"{len(self.rtts)} pings, median {statistics.median(self.rtts):.1f} ms, p99 {self.p99:.1f} ms, max "
              f"{self.rtts[-1]:.1f} ms; tick pipeline means {', '.join(f'{m:.2f}' for m in self.means)} ms; "
              f"{self.failed} dropped-update lines and {sum(int(m.group(1)) for m in self.dropped)} more counted "
              f"in {len(self.dropped)} lines ({dropping} connections); {closed} closed for not reading, {opened} "
              f"opened; standard error grew by {self.per_minute:.2f} MB a minute, {self.dropped_per_minute:.2f} of it "
              f"dropped-update lines")

    def check_held(self, tick_limit, p99_limit, connections):
        check(self.means, "no statistics window closed while measuring")
        if max(self.means) >= tick_limit:
            print("\n".join(line for line in self.lines if SYSTEMS.match(line)))
        check(max(self.means) < tick_limit, f"tick {max(self.means):.2f} ms over {tick_limit} ms")
        check(self.p99 < p99_limit, f"Ping p99 {self.p99:.1f} ms over {p99_limit} ms")
        limit = connections * 20 * (self.seconds + 2)
        check(self.failed <= limit, f"{self.failed} dropped-update lines: past 20 a second")
        check(self.dropped_per_minute < LOG_MB_PER_MINUTE,
              f"the dropped-update lines grew standard error by {self.dropped_per_minute:.2f} MB a minute")


async def measure(server, good, seconds):
    start = len(server.snapshot())
    before = sum(len(line) + 1 for line in server.snapshot())
    measured = time.monotonic()
    rtts = []
    window_closed, looked = False, measured
    while True:
        elapsed = time.monotonic() - measured
        if elapsed >= seconds and not window_closed and time.monotonic() - looked >= 1.0:
            looked = time.monotonic()
            window_closed = any(SYSTEMS.match(line) for line in server.snapshot()[start:])
        if elapsed >= seconds and (window_closed or elapsed >= seconds + WINDOW_WAIT_SECONDS):
            break
        sent = time.monotonic()
        check(await good.request("Ping", timeout=30) == "Pong", "Pong")
        rtts.append((time.monotonic() - sent) * 1000.0)
        await asyncio.sleep(random.uniform(0.5 * PING_GAP, 1.5 * PING_GAP))  # not in step with the ticks
    lines = server.snapshot()
    growth = sum(len(line) + 1 for line in lines) - before
    return Measure(rtts, lines[start:], growth, time.monotonic() - measured)


def main():
    binary = server_binary()
    strict = is_optimized(binary)
    with Server(binary) as server:
        run(scenario(server, strict), timeout=600)
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
