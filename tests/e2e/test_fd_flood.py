"""2,000 connections at once against a file-descriptor limit of 1,024: the server refuses what it
cannot hold, recovers, and accepts again."""

import errno
import re
import time

from voskel_e2e import (Server, check, client_socket, connect, pack, raise_descriptor_limit, recv_bytes, run,
                        server_binary)

FLOOD = 2000


def flood():
    # From many loopback addresses, each within the server's bound of connections per address.
    socks = []
    for slot in range(FLOOD):
        s = client_socket(slot)
        s.setblocking(False)
        rc = s.connect_ex(("127.0.0.1", 8080))
        check(rc in (0, errno.EINPROGRESS, errno.EAGAIN, errno.ECONNREFUSED), f"connect: {rc}")
        socks.append(s)
    return socks


async def ping_ok():
    ws = await connect()
    await ws.send(pack("Ping"))
    data = await recv_bytes(ws)
    await ws.close()
    return data == bytes.fromhex("a4506f6e67")


def main():
    raise_descriptor_limit(FLOOD + 256)  # the flood holds its sockets itself
    with Server(server_binary(), nofile=1024) as server:
        socks = flood()
        try:
            # The kernel lets the refused part of the flood retry its connection, so the limit is
            # reached within some seconds.
            server.wait_line(re.compile(r"^\[net\] Connection limit of \d+ reached"), timeout=60)
            time.sleep(1.0)
            check(server.proc.poll() is None, "server survived the flood")
        finally:
            for s in socks:
                s.close()
        # Every half-open connection ends in a handshake failure and frees its descriptor.
        deadline = time.monotonic() + 60
        last_error = None
        while True:
            try:
                if run(ping_ok(), timeout=20):
                    break
            except Exception as e:  # not accepting yet: try again until the deadline
                last_error = e
            check(time.monotonic() < deadline, f"server did not accept again after the flood: {last_error!r}\n" +
                  "\n".join(server.snapshot()[-10:]))
            time.sleep(0.5)
        failed = len(server.lines_matching(r"WS handshake failed"))
        check(failed >= 900, f"handshake failures: {failed}")
        check(not server.lines_matching(r"^\[net\] Accept failed"), "the descriptor limit itself was never hit")
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
