"""Memory that a burst of connections leaves behind goes back to the system. 10,000 connections
complete their handshake and stay idle (from 127.0.0.2 on, within the server's bound per address),
then all close at once: within a few seconds the server's resident memory has given back at least
four fifths of what the burst added (some 92 % on a quiet machine: what stays is the runtime's
record of each socket, kept for the next one, and a little in each network thread's heap). A
sanitizer build keeps freed memory in quarantine, so there the test only reports the figures."""

import asyncio
import time

from voskel_e2e import Client, Server, check, is_optimized, open_raw, raise_descriptor_limit, rss_mb, run, server_binary

BURST = 10_000
RETURN_SECONDS = 10.0
KEPT_SHARE = 0.2


async def scenario(server, strict):
    loop = asyncio.get_running_loop()
    good = await Client.open()
    check(await good.request("Ping") == "Pong", "Pong")
    await asyncio.sleep(1.0)
    before = rss_mb(server.proc.pid)

    started = time.monotonic()
    socks = []
    for first in range(0, BURST, 500):  # in batches, so that the listen backlog is never passed
        socks += await asyncio.wait_for(
            asyncio.gather(*[open_raw(loop, slot) for slot in range(first, min(first + 500, BURST))]), timeout=120)
    deadline = time.monotonic() + 60
    while len(server.lines_matching(r"^\[net\] Connection \d+ registered$")) < BURST + 1:
        check(time.monotonic() < deadline, "the burst's connections were not all registered")
        await asyncio.sleep(0.2)
    opened = time.monotonic() - started
    peak = rss_mb(server.proc.pid)
    for s in socks:
        s.close()
    deadline = time.monotonic() + 60
    while len(server.lines_matching(r"conn_id=\d+ disconnected$")) < BURST:
        check(time.monotonic() < deadline, "the burst's connections did not all close")
        await asyncio.sleep(0.2)
    closed = time.monotonic()
    target = before + KEPT_SHARE * (peak - before)
    after = rss_mb(server.proc.pid)
    while after > target and time.monotonic() - closed < RETURN_SECONDS:
        await asyncio.sleep(0.5)
        after = rss_mb(server.proc.pid)
    print(f"{BURST} idle connections opened in {opened:.1f} s: resident memory {before:.1f} MiB before, "
          f"{peak:.1f} MiB with them, {after:.1f} MiB {time.monotonic() - closed:.1f} s after they closed")
    check(peak > before, "the connections took memory")
    if strict:
        check(after <= target, f"{after:.1f} MiB after the burst, over {target:.1f} MiB")
    check(await good.request("Ping") == "Pong", "the good client is still served")
    await good.close()


def main():
    raise_descriptor_limit(BURST + 256)  # the burst holds its sockets itself
    binary = server_binary()
    with Server(binary, nofile=BURST + 1024) as server:
        run(scenario(server, is_optimized(binary)), timeout=300)
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
