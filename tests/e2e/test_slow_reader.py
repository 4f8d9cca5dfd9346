"""A client that pipelines requests and does not read is slowed, not dropped from: its reader takes
no further message while the replies already owed to it have no room, so every reply reaches it once
it reads, while other clients are served as before."""

import asyncio
import re
import time

from voskel_e2e import Server, check, connect, pack, recv_until, run, server_binary, unpack, variant

PINGS = 3000


async def scenario(server):
    other = await connect()
    slow = await connect()  # connection 1: reads nothing until every Ping is handled
    await server.wait_line_async("[net] Connection 1 registered")
    sender = asyncio.create_task(send_all(slow))

    # The other client still gets its answer at once.
    started = time.monotonic()
    await other.send(pack("Ping"))
    check(await recv_until(other, lambda m: m == "Pong", timeout=5) == "Pong", "other client served")
    check(time.monotonic() - started < 5, "reply to the other client was held up")

    # Every Ping is read and handled, and no reply is dropped (past 20 a second the received messages
    # are counted rather than logged).
    def received():
        held = sum(int(line.split()[2]) for line in server.lines_matching(r"^\[conn 1\] \d+ more messages not logged$"))
        return len(server.lines_matching(r"^\[conn 1\] Ping$")) + held

    deadline = time.monotonic() + 60
    while received() < PINGS:
        check(time.monotonic() < deadline, "the slow client's messages were not all read")
        await asyncio.sleep(0.2)
    await asyncio.wait_for(sender, timeout=30)
    check(not server.lines_matching(r"Failed to send to connection"), "a reply was dropped")

    # Once it reads, it gets one Pong per Ping (world clocks may come in between).
    pongs = 0
    deadline = time.monotonic() + 30
    while pongs < PINGS:
        msg = unpack(await asyncio.wait_for(slow.recv(), timeout=max(deadline - time.monotonic(), 0.1)))
        if msg == "Pong":
            pongs += 1
        else:
            check(variant(msg) == "WorldClock", f"unexpected message {msg!r}")
    check(pongs == PINGS, f"{pongs} Pongs")

    slow.transport.abort()
    await server.wait_line_async(re.compile(r"conn_id=1 disconnected$"), timeout=30)
    await other.send(pack("Ping"))
    check(await recv_until(other, lambda m: m == "Pong", timeout=5) == "Pong", "other client after the drop")
    await other.close()


async def send_all(ws):
    for _ in range(PINGS):
        await ws.send(pack("Ping"))


def main():
    with Server(server_binary()) as server:
        run(scenario(server))
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
