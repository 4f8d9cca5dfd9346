"""Connection tasks of the real binary: handshake, ids, framing, decode errors, close and drop."""

import asyncio
import re
import socket

from voskel_e2e import Server, check, connect, pack, recv_bytes, run, server_binary

PONG = bytes.fromhex("a4506f6e67")


async def ping(ws):
    await ws.send(pack("Ping"))
    return await recv_bytes(ws)


def plain_http_request():
    with socket.create_connection(("127.0.0.1", 8080), timeout=10) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
        s.settimeout(10)
        try:
            while s.recv(4096):
                pass
        except (socket.timeout, ConnectionResetError):
            pass


async def scenario(server):
    # Connection 0: a plain HTTP request, no upgrade.
    await asyncio.get_running_loop().run_in_executor(None, plain_http_request)
    await server.wait_line_async(re.compile(r"^\[127\.0\.0\.1:\d+\] WS handshake failed: "))

    # Connection 1: any path connects; Ping gives exactly the bare name "Pong".
    ws = await connect("/some/path?with=query")
    await server.wait_line_async(re.compile(r"^\[127\.0\.0\.1:\d+\] conn_id=1 connected$"))
    await server.wait_line_async("[net] Connection 1 registered")
    check(await ping(ws) == PONG, "Ping must be answered with a4 50 6f 6e 67")
    await server.wait_line_async("[conn 1] Ping")

    # An empty binary message: a decode error with 0 bytes; the connection stays.
    await ws.send(b"")
    await server.wait_line_async(re.compile(r"^\[conn 1\] decode error: .+ \(0 bytes\)$"))
    # A text message is ignored without a line.
    await ws.send("Ping")
    # Two messages in one frame: only the first counts.
    mark = len(server.snapshot())
    await ws.send(pack("Ping") + pack("Ping"))
    check(await recv_bytes(ws) == PONG, "first of two")
    check(await ping(ws) == PONG, "connection still serves after a text message")
    pings = [l for l in server.snapshot()[mark:] if l == "[conn 1] Ping"]
    check(len(pings) == 2, f"one Ping per frame expected, got {pings!r}")

    # A clean close: the disconnected line, no read error.
    await ws.close()
    disc1 = await server.wait_line_async(re.compile(r"^\[127\.0\.0\.1:\d+\] conn_id=1 disconnected$"))
    await server.wait_line_async("[net] Connection 1 unregistered")

    # Connection 2: the TCP connection drops without the closing handshake.
    ws2 = await connect("/")
    await server.wait_line_async(re.compile(r"conn_id=2 connected$"))
    check(await ping(ws2) == PONG, "second client")
    ws2.transport.abort()
    err = await server.wait_line_async(re.compile(r"^\[conn 2\] read error: "))
    disc2 = await server.wait_line_async(re.compile(r"^\[127\.0\.0\.1:\d+\] conn_id=2 disconnected$"))
    check(err < disc2, "read error line comes before the disconnected line")
    await server.wait_line_async("[net] Connection 2 unregistered")

    lines = server.snapshot()
    check(not any(re.search(r"conn_id=0 (connected|disconnected)", l) for l in lines),
          "a failed handshake has no connected or disconnected line")
    check(len([l for l in lines if "WS handshake failed" in l]) == 1, "exactly one handshake-failed line")
    check(not any(l.startswith("[conn 1] read error") for l in lines), "a clean close has no read error")
    check(not any(l.startswith("[conn 1]") and "Ping" not in l and "decode error" not in l for l in lines),
          "the text message was neither logged nor forwarded")
    check(disc1 > 0, "disconnected line")


def main():
    with Server(server_binary()) as server:
        run(scenario(server))
    print("ok")


if __name__ == "__main__":
    main()
