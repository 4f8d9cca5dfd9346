"""A Ping flood cannot fill the disk through the log. 100 connections send Pings as fast as they can
for 60 s (reading every Pong); each connection's received-message lines are held to 20 a second, the
rest counted in one "[conn N] K more messages not logged" line a second, so standard error grows by
less than 10 MB, while every Ping is still answered.

A debug or sanitizer build runs 30 connections for 20 s, with the same bound on the log scaled to the
time. The flood runs in child processes of its own."""

# The load keeps several cores busy while the test checks its figures.
# ctest: PROCESSORS 4

import asyncio
import multiprocessing
import re
import time

from test_fair_service import is_optimized
from voskel_e2e import Client, Server, check, connect, pack, run, server_binary

PIPELINE = 32  # Pings in flight per connection
STRICT_LOG_BYTES = 10e6
HELD_BACK = re.compile(r"^\[conn (\d+)\] (\d+) more messages not logged$")


async def flood(connections, first_slot, seconds, counts):
    sockets = [await connect(slot=first_slot + i) for i in range(connections)]
    deadline = time.monotonic() + seconds
    ping = pack("Ping")

    async def one(ws, slot):
        sent = answered = 0
        while time.monotonic() < deadline:
            while sent - answered < PIPELINE:
                await ws.send(ping)
                sent += 1
            reply = await asyncio.wait_for(ws.recv(), timeout=30)
            if reply == b"\xa4Pong":
                answered += 1
        while answered < sent:  # every Ping is answered
            if await asyncio.wait_for(ws.recv(), timeout=30) == b"\xa4Pong":
                answered += 1
        counts[slot] = answered
        await ws.close()

    await asyncio.gather(*[one(ws, i) for i, ws in enumerate(sockets)])


def flood_process(connections, first_slot, seconds, counts):
    asyncio.run(flood(connections, first_slot, seconds, counts))


async def scenario(server, strict):
    connections, seconds = (100, 60.0) if strict else (30, 20.0)
    log_limit = STRICT_LOG_BYTES * seconds / 60.0
    good = await Client.open()  # connection 0
    check(await good.request("Ping") == "Pong", "Pong")
    before = sum(len(line) + 1 for line in server.snapshot())

    ctx = multiprocessing.get_context("fork")
    processes = 4
    per = connections // processes
    connections = per * processes  # what the processes really open
    counts = [ctx.Array("q", per) for _ in range(processes)]
    children = [ctx.Process(target=flood_process, args=(per, i * per, seconds, counts[i]), daemon=True)
                for i in range(processes)]
    started = time.monotonic()
    for c in children:
        c.start()
    try:
        while any(c.is_alive() for c in children):
            check(time.monotonic() - started < seconds + 120, "the flood did not end")
            check(await good.request("Ping", timeout=30) == "Pong", "the well-behaved client is served")
            await asyncio.sleep(0.5)
        check(all(c.exitcode == 0 for c in children), f"flood processes: {[c.exitcode for c in children]}")
    finally:
        for c in children:
            if c.is_alive():
                c.kill()
    # Every connection's last lines have been written once its close has been seen.
    closed_by = time.monotonic() + 60
    while len(server.lines_matching(r"conn_id=\d+ disconnected$")) < connections:
        check(time.monotonic() < closed_by, "the flood's connections did not all close")
        await asyncio.sleep(0.2)
    answered = sum(sum(c[:]) for c in counts)
    lines = server.snapshot()
    growth = sum(len(line) + 1 for line in lines) - before
    held = [HELD_BACK.match(line) for line in lines if HELD_BACK.match(line)]
    held_count = sum(int(m.group(2)) for m in held)
    pings_logged = sum(1 for line in lines if re.match(r"^\[conn \d+\] Ping$", line))
    print(f"{connections} connections, {seconds:.0f} s: {answered} Pings answered, {pings_logged} logged, "
          f"{held_count} counted in {len(held)} lines; standard error grew by {growth / 1e6:.2f} MB")
    check(answered >= connections * PIPELINE, f"only {answered} Pings answered")
    check(pings_logged + held_count >= answered, "every received message is either logged or counted")
    check(pings_logged <= connections * 20 * (seconds + 5), f"{pings_logged} Ping lines: past 20 a second")
    check(growth < log_limit, f"standard error grew by {growth} bytes, over {log_limit:.0f}")
    await good.close()


def main():
    binary = server_binary()
    strict = is_optimized(binary)
    with Server(binary) as server:
        run(scenario(server, strict), timeout=400)
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
