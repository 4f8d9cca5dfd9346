"""A client that sends but never reads cannot hold up the game loop: its replies are dropped once its
outbound queue is full, each with one line, while other clients are served as before."""

import asyncio
import re
import time

from voskel_e2e import Server, check, connect, pack, recv_until, run, server_binary

PINGS = 3000


async def scenario(server):
    other = await connect()
    slow = await connect()  # connection 1: never reads a byte
    await server.wait_line_async("[net] Connection 1 registered")
    for _ in range(PINGS):
        await slow.send(pack("Ping"))
    await server.wait_line_async("[net] Failed to send to connection 1", timeout=30)

    # The other client still gets its answer at once, and the world clock still runs.
    started = time.monotonic()
    await other.send(pack("Ping"))
    check(await recv_until(other, lambda m: m == "Pong", timeout=5) == "Pong", "other client served")
    check(time.monotonic() - started < 5, "reply to the other client was held up")

    # Every Ping was read and handled: what did not fit was dropped with its own line.
    await server.wait_line_async(re.compile(r"^\[conn 1\] Ping$"))
    deadline = time.monotonic() + 30
    while len(server.lines_matching(r"^\[conn 1\] Ping$")) < PINGS:
        check(time.monotonic() < deadline, "the slow client's messages were not all read")
        await asyncio.sleep(0.2)
    failed = len(server.lines_matching(r"^\[net\] Failed to send to connection 1$"))
    check(0 < failed <= PINGS - 256, f"{failed} dropped replies")
    check(not server.lines_matching(r"Failed to send to connection 0"), "the other client lost nothing")

    slow.transport.abort()
    await server.wait_line_async(re.compile(r"conn_id=1 disconnected$"), timeout=30)
    await other.send(pack("Ping"))
    check(await recv_until(other, lambda m: m == "Pong", timeout=5) == "Pong", "other client after the drop")
    await other.close()


def main():
    with Server(server_binary()) as server:
        run(scenario(server))
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
