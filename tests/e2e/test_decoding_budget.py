"""Large messages, whole or half-sent, cannot hold the server's memory or hold up small messages.

1. 2,000 connections, opened over 5 s, each send all but the last byte of a 1 MiB message and
   stall; every one the server drops at its message deadline is opened again at once. Their bytes are charged to the
   decoding budget as they arrive, so resident memory stays under 1 GB, and a well-behaved client's
   Ping (a small message, served from the budget's reserve) keeps a 99th percentile under 100 ms.
2. 256 connections send 1 MiB messages continuously; each connection holds at most 1/16 of the
   budget and small messages keep their reserve, so the well-behaved client's Ping p99 stays under
   100 ms again.

Those are the figures of an optimized build. A debug or sanitizer build runs fewer connections and
is held to ten times the latency and three times the memory. The load runs in child processes."""

# The load keeps several cores busy while the test checks its figures.
# ctest: PROCESSORS 4

import asyncio
import multiprocessing
import os
import random
import statistics
import time

from test_fair_service import is_optimized, rss_mb
from voskel_e2e import Client, Server, check, open_raw, run, server_binary

MIB = 1024 * 1024
SPREAD_SECONDS = 5.0
STRICT_P99_MS, STRICT_RSS_MB = 100.0, 1024.0


def frame_header(size):
    """A final binary frame of `size` bytes, masked with zeros (so the payload goes as it is)."""
    return bytes([0x82, 0x80 | 127]) + size.to_bytes(8, "big") + bytes(4)


def connect_of_size(total):
    """{"Connect": [name]} of exactly `total` bytes: decoded and answered with an Error."""
    head = b"\x81\xa7Connect\x91\xdb"
    length = total - len(head) - 4
    return head + length.to_bytes(4, "big") + b"a" * length


async def half_sent(connections, first_slot, seconds, reopened):
    """Each connection sends a 1 MiB frame but its last byte, waits until the server drops it, and
    opens again, until `seconds` have passed."""
    loop = asyncio.get_running_loop()
    payload = memoryview(frame_header(MIB) + bytes(MIB - 1))
    deadline = time.monotonic() + seconds

    async def one(slot):
        # Opened over the first seconds, as connections come in: not all dropped in the same instant.
        await asyncio.sleep(slot * SPREAD_SECONDS / connections)
        while time.monotonic() < deadline:
            try:
                s = await open_raw(loop, first_slot + slot)
            except OSError:
                await asyncio.sleep(0.1)
                continue
            try:
                await asyncio.wait_for(loop.sock_sendall(s, payload), timeout=max(deadline - time.monotonic(), 0.1))
                # Stalled: wait for the server to drop the connection.
                while await asyncio.wait_for(loop.sock_recv(s, 4096), timeout=max(deadline - time.monotonic(), 0.1)):
                    pass
            except (OSError, asyncio.TimeoutError):
                pass
            finally:
                s.close()
            if time.monotonic() < deadline:
                reopened.value += 1

    await asyncio.gather(*[one(slot) for slot in range(connections)])


async def whole_messages(connections, first_slot, seconds, sent):
    """Each connection sends 1 MiB messages one after the other and reads what comes back."""
    loop = asyncio.get_running_loop()
    message = connect_of_size(MIB)
    data = memoryview(frame_header(len(message)) + message)
    deadline = time.monotonic() + seconds

    async def drain(s):
        try:
            while await loop.sock_recv(s, 65536):
                pass
        except OSError:
            pass

    async def one(slot):
        s = await open_raw(loop, first_slot + slot)
        reader = asyncio.create_task(drain(s))
        try:
            while time.monotonic() < deadline:
                await asyncio.wait_for(loop.sock_sendall(s, data), timeout=max(deadline - time.monotonic(), 0.1))
                sent.value += 1
        except (OSError, asyncio.TimeoutError):
            pass
        finally:
            reader.cancel()
            s.close()

    await asyncio.gather(*[one(slot) for slot in range(connections)])


def load_process(kind, connections, first_slot, seconds, counter):
    asyncio.run((half_sent if kind == "half" else whole_messages)(connections, first_slot, seconds, counter))


async def measure(server, kind, connections, seconds, processes, strict):
    p99_limit = STRICT_P99_MS if strict else 10 * STRICT_P99_MS
    rss_limit = STRICT_RSS_MB if strict else 3 * STRICT_RSS_MB
    good = await Client.open()
    ctx = multiprocessing.get_context("fork")
    counters = [ctx.Value("q", 0) for _ in range(processes)]
    children = [ctx.Process(target=load_process, args=(kind, connections // processes, i * (connections // processes), seconds, counters[i]),
                            daemon=True) for i in range(processes)]
    for c in children:
        c.start()
    rtts, peak = [], 0.0
    started = time.monotonic()
    try:
        await asyncio.sleep(2.0)  # the load is under way
        while time.monotonic() - started < seconds:
            sent = time.monotonic()
            check(await good.request("Ping", timeout=30) == "Pong", "Pong")
            rtts.append((time.monotonic() - sent) * 1000.0)
            peak = max(peak, rss_mb(server.proc.pid))
            await asyncio.sleep(random.uniform(0.025, 0.075))
        for c in children:
            c.join(timeout=60)
    finally:
        for c in children:
            if c.is_alive():
                c.kill()
    count = sum(c.value for c in counters)
    rtts.sort()
    p99 = rtts[min(len(rtts) - 1, int(len(rtts) * 0.99))]
    print(f"{kind}: {connections} connections for {seconds:.0f} s ({count} "
          f"{'dropped and reopened' if kind == 'half' else 'messages sent'}): {len(rtts)} pings, median "
          f"{statistics.median(rtts):.1f} ms, p99 {p99:.1f} ms, max {rtts[-1]:.1f} ms; peak resident memory "
          f"{peak:.0f} MiB", flush=True)
    check(p99 < p99_limit, f"Ping p99 {p99:.1f} ms over {p99_limit} ms")
    check(peak < rss_limit, f"resident memory {peak:.0f} MiB over {rss_limit} MiB")
    await good.close()
    return count


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


async def connections_let_go(server, descriptors, seconds=30.0):
    """Waits until the server holds about as many descriptors as `descriptors`: the connections a phase's
    clients closed are torn down (a thousand take the server about a second), and their addresses' places
    are free for the next phase's connections from the same addresses. A few descriptors of the server's
    own (files it opened meanwhile) may stay."""
    bound = descriptors + 16
    deadline = time.monotonic() + seconds
    while open_descriptors(server.proc.pid) > bound and time.monotonic() < deadline:
        await asyncio.sleep(0.1)
    held = open_descriptors(server.proc.pid)
    check(held <= bound, f"the closed connections were let go ({held} descriptors held, {descriptors} before)")


async def scenario(server, strict):
    # Half-sent messages: past the 30 s deadline, so that the dropped ones are opened again.
    half = 2000 if strict else 400
    descriptors = open_descriptors(server.proc.pid)
    reopened = await measure(server, "half", half, 40.0, 4, strict)
    check(server.lines_matching(r"^\[conn \d+\] message not complete within 30s: closing$"),
          "the stalled messages were dropped at their deadline")
    check(reopened > 0, "dropped connections were opened again")
    await connections_let_go(server, descriptors)
    # Whole messages, continuously.
    whole = 256 if strict else 64
    sent = await measure(server, "whole", whole, 20.0, 4, strict)
    check(sent >= whole, f"only {sent} large messages went through")
    check(server.lines_matching(r"^\[conn \d+\] Connect "), "the large messages were decoded")


def main():
    binary = server_binary()
    strict = is_optimized(binary)
    with Server(binary, nofile=8192) as server:
        run(scenario(server, strict), timeout=400)
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
