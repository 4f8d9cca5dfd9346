"""A client that opens a TCP connection and never completes the WebSocket handshake is dropped
after 30 s with the handshake-failed line; a connected client that stays silent is kept."""

import re
import socket
import time

from voskel_e2e import Server, check, connect, pack, recv_until, run, server_binary


async def scenario(server):
    silent = socket.create_connection(("127.0.0.1", 8080), timeout=10)
    started = time.monotonic()
    ws = await connect()  # connected and idle for the whole test
    try:
        port = silent.getsockname()[1]
        line = await server.wait_line_async(re.compile(rf"^\[127\.0\.0\.1:{port}\] WS handshake failed: "), timeout=45)
        waited = time.monotonic() - started
        check(waited >= 25, f"dropped after {waited:.1f} s, before the handshake limit")
        check(line >= 0, "handshake-failed line")
        # The idle WebSocket client is still served (world clocks may come before the reply).
        await ws.send(pack("Ping"))
        check(await recv_until(ws, lambda m: m == "Pong") == "Pong", "idle client still connected")
        check(len(server.lines_matching(r"WS handshake failed")) == 1, "only the silent socket was dropped")
    finally:
        silent.close()
        await ws.close()


def main():
    with Server(server_binary()) as server:
        run(scenario(server))
    print("ok")


if __name__ == "__main__":
    main()
