"""An idle client receives the world clock on every 200th tick."""

from voskel_e2e import Server, check, connect, recv_bytes, run, server_binary, unpack


async def scenario():
    ws = await connect()
    # Tick 0 went out before this client existed; tick 200 comes about 10 s after start.
    data = await recv_bytes(ws, timeout=25)
    check(data == bytes.fromhex("81aa576f726c64436c6f636b91ccc8"), f"WorldClock 200 expected, got {data.hex()}")
    check(unpack(data) == {"WorldClock": [200]}, "decoded form")
    await ws.close()


def main():
    with Server(server_binary()) as server:
        run(scenario())
        check(server.proc.poll() is None, "server still running")
    print("ok")


if __name__ == "__main__":
    main()
