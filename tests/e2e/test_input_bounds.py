"""Hostile clients against the real binary: 8 connections each send the largest message the server reads
(1 MiB), made of the smallest records that decode to the most memory, again and again for 10 s, while a
well-behaved client pings and asks for the server's figures. Resident memory stays under 512 MB, fewer
than 1 % of the ticks go over 50 ms, standard error grows by less than 10 MB, and the well-behaved client
gets every reply. Loopback only; every loop is bounded in time."""

# The load keeps several cores busy while the test checks its figures.
# ctest: PROCESSORS 4

import asyncio
import struct
import time

import msgpack

from voskel_e2e import base_env, check, connect, pack, run_with_server, unpack, variant

LIMIT = 1024 * 1024
FLOOD_SECONDS = 10.0
ATTACKERS = 8
WINDOW_TICKS = 200


def name(text):
    return msgpack.packb(text)


def colonists():
    """InitializeNewPlayer with as many colonists [\"\", \"\", 0, 0] as fit: 5 bytes each, 72 in memory."""
    head = b"\x81" + name("InitializeNewPlayer") + b"\x92\xa0"
    n = (LIMIT - len(head) - 5) // 5
    return head + b"\xdd" + struct.pack(">I", n) + b"\x94\xa0\xa0\x00\x00" * n


def empty_rows():
    """CreateConstruction whose interior walls are empty rows: 1 byte each, about 40 in memory."""
    head = b"\x81" + name("CreateConstruction") + b"\x95\xa0\xa1x\x00\x00\x93"
    n = LIMIT - len(head) - 5 - 2
    return head + b"\xdd" + struct.pack(">I", n) + b"\x90" * n + b"\x00\x00"


def preferences():
    """SetWorkPreferences with as many distinct short names as fit: a map node for every 3 to 6 bytes."""
    head = b"\x81" + name("SetWorkPreferences") + b"\x92\xa1e"
    body = bytearray()
    count = 0
    while True:
        entry = name(format(count, "x")) + b"\x01"
        if len(head) + 5 + len(body) + len(entry) > LIMIT:
            break
        body += entry
        count += 1
    return head + b"\xdf" + struct.pack(">I", count) + bytes(body)


def memory_mb(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value
    return int(fields["VmRSS"].split()[0]) / 1024, int(fields["VmHWM"].split()[0]) / 1024


def sanitized(pid):
    with open(f"/proc/{pid}/maps") as f:
        return any("libasan" in line or "libtsan" in line for line in f)


async def attacker(message, deadline):
    ws = await connect()
    sent = 0
    while time.monotonic() < deadline:
        await ws.send(message)
        sent += 1
    ws.transport.abort()  # replies were never read
    return sent


class WellBehaved:
    """Pings every 20 ms and asks for the server's figures every 250 ms; every request must be answered."""

    def __init__(self, ws):
        self.ws = ws
        self.sent = 0
        self.pongs = 0
        self.round_trips = []
        self.windows = {}  # window number -> the figures published for it

    async def ask(self, message):
        self.sent += 1
        started = time.monotonic()
        await self.ws.send(pack(message))
        while True:
            reply = unpack(await asyncio.wait_for(self.ws.recv(), timeout=10))
            kind = variant(reply)
            if kind in ("StateUpdate", "WorldClock"):
                continue
            self.round_trips.append(time.monotonic() - started)
            return kind, reply

    async def run(self, deadline):
        last_meta = 0.0
        while time.monotonic() < deadline:
            kind, _ = await self.ask("Ping")
            check(kind == "Pong", f"expected Pong, got {kind}")
            self.pongs += 1
            if time.monotonic() - last_meta > 0.25:
                last_meta = time.monotonic()
                await self.meta()
            await asyncio.sleep(0.02)

    async def meta(self):
        kind, reply = await self.ask("GetDebugWorldMeta")
        check(kind == "DebugWorldMeta", f"expected DebugWorldMeta, got {kind}")
        fields = reply["DebugWorldMeta"]
        tick, perf = fields[0], fields[7]
        # perf: tick_budget_ms, window_ticks, avg, max, over-budget count, ...
        self.windows[tick // WINDOW_TICKS] = (tick, perf[1], perf[2], perf[3], perf[4])
        return tick


async def scenario(server):
    pid = server.proc.pid
    strict = not sanitized(pid)
    good = WellBehaved(await connect())
    # Start the flood as a statistics window opens (200 ticks, 10 s when on time): the figures published
    # when it closes are those of the flood.
    tick = await good.meta()
    while tick % WINDOW_TICKS > 3:
        await asyncio.sleep(max(0.02, (WINDOW_TICKS - tick % WINDOW_TICKS) * 0.05 - 0.3))
        tick = await good.meta()
    flood_window = tick // WINDOW_TICKS  # published under the next window's number
    err_before = sum(len(line) + 1 for line in server.snapshot())

    makers = [colonists, empty_rows, preferences]
    messages = [maker() for maker in makers]
    check(all(len(m) <= LIMIT for m in messages), "messages within the read limit")
    deadline = time.monotonic() + FLOOD_SECONDS
    peak = 0.0

    async def watch():
        nonlocal peak
        while time.monotonic() < deadline + 1:
            peak = max(peak, memory_mb(pid)[0])
            await asyncio.sleep(0.02)

    watcher = asyncio.create_task(watch())
    results = await asyncio.gather(good.run(deadline),
                                   *[attacker(messages[i % len(messages)], deadline) for i in range(ATTACKERS)])
    await watcher
    sent = results[1:]
    # The window that the flood covered is published at its end; wait for it.
    published_by = time.monotonic() + 120
    while max(good.windows) < flood_window + 1:
        check(time.monotonic() < published_by, "the flood's statistics window was not published")
        await asyncio.sleep(0.25)
        await good.meta()
    err_growth = sum(len(line) + 1 for line in server.snapshot()) - err_before
    _, high_water = memory_mb(pid)

    print(f"attackers sent {sent} messages of {[len(m) for m in messages]} bytes", flush=True)
    print(f"resident memory peak {peak:.0f} MB (high-water mark {high_water:.0f} MB), "
          f"standard error grew by {err_growth / 1e6:.2f} MB", flush=True)
    trips = sorted(good.round_trips)
    p99_trip = trips[int(len(trips) * 0.99) - 1]
    print(f"well-behaved client: {good.pongs} Pongs, {len(trips)} replies, round trip p99 {p99_trip * 1000:.1f} ms",
          flush=True)
    # The window the flood covered, or under a slow build the first one published after it.
    window = good.windows[min(k for k in good.windows if k >= flood_window + 1)]
    print(f"ticks {flood_window * WINDOW_TICKS}-{(flood_window + 1) * WINDOW_TICKS - 1}: "
          f"{window[1]} ticks, mean {window[2]:.2f} ms, max {window[3]:.2f} ms, {window[4]} over 50 ms", flush=True)

    check(sum(sent) >= ATTACKERS * 5, f"the attackers got their messages through: {sent}")
    check(good.sent == len(good.round_trips), "the well-behaved client got every reply")
    check(not server.lines_matching(r"Failed to send to connection 0$"), "nothing dropped for the well-behaved client")
    check(err_growth < 10e6, f"standard error grew by {err_growth} bytes")
    # A sanitizer build keeps freed memory aside and runs several times slower: its figures are shown, the
    # bounds are those of a plain build.
    if strict:
        check(high_water < 512, f"resident memory reached {high_water:.0f} MB")
        check(window[4] * 100 <= window[1], f"{window[4]} of {window[1]} ticks over 50 ms")
    await good.ws.close()


if __name__ == "__main__":
    # A sanitizer build keeps little freed memory aside, so that its figures stay those of the server.
    run_with_server(scenario, timeout=180, env=base_env(ASAN_OPTIONS="detect_leaks=0:quarantine_size_mb=16"))
