"""Helpers for the end-to-end tests: start the real server binary, read its log lines, and talk
MessagePack over WebSocket to it on 127.0.0.1:8080. Every wait is bounded, and a started server is
always killed when its `with` block ends."""

import asyncio
import contextlib
import fcntl
import os
import queue
import re
import resource
import socket
import subprocess
import sys
import threading
import time

import msgpack
import websockets

HOST = "127.0.0.1"
PORT = 8080
START_TIMEOUT = 60.0  # sanitizer builds start slowly
LISTENING = "Server listening on 0.0.0.0:8080"


# Port 8080 is fixed, and ctest's resource lock only orders the tests of one ctest run: several
# checkouts tested at once on one machine would talk to each other's servers. Every test process
# therefore holds this lock for its whole life.
LOCK_PATH = "/tmp/voskel-e2e-port-8080.lock"
LOCK_WAIT = 900.0
_lock_file = None


def _take_port_lock():
    global _lock_file
    _lock_file = open(LOCK_PATH, "a")
    deadline = time.monotonic() + LOCK_WAIT
    while True:
        try:
            fcntl.flock(_lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return
        except BlockingIOError:
            if time.monotonic() > deadline:
                sys.exit("another end-to-end test kept port 8080 for too long")
            time.sleep(0.2)


# A run in a network namespace of its own (VOSKEL_E2E_OWN_NETWORK=1, as the soak script suggests) has a
# port 8080 of its own and takes no lock.
if os.environ.get("VOSKEL_E2E_OWN_NETWORK") != "1":
    _take_port_lock()


def server_binary():
    if len(sys.argv) < 2:
        sys.exit("usage: test_x.py <path of voskel-server>")
    return os.path.abspath(sys.argv[1])


def is_optimized(binary):
    """From the build ctest names (VOSKEL_BUILD), else from the binary itself when run by hand (only
    a sanitizer build is told apart there: give VOSKEL_BUILD=Debug for a plain debug build)."""
    build = os.environ.get("VOSKEL_BUILD")
    if build is not None:
        return build in ("Release", "RelWithDebInfo", "MinSizeRel")
    with open(binary, "rb") as f:
        return b"AddressSanitizer" not in f.read()


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def base_env(**extra):
    env = dict(os.environ)
    env.pop("VOSKEL_DATA_DIR", None)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    env.update(extra)
    return env


def run_to_exit(binary, args=(), env=None, timeout=60.0, wait_free=True):
    """Runs the server expecting it to stop by itself; gives (exit status, stderr lines)."""
    if wait_free:
        wait_port_free()
    proc = subprocess.run([binary, *args], env=env if env is not None else base_env(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=timeout)
    return proc.returncode, proc.stderr.decode("utf-8", "replace").splitlines()


def wait_port_free(timeout=30.0):
    """Waits until nothing listens on the port (a server of an earlier test is gone). Tries to bind
    rather than to connect, so that a running server sees nothing of it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        s = socket.socket()
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("0.0.0.0", PORT))
            return
        except OSError:
            pass
        finally:
            s.close()
        time.sleep(0.1)
    raise AssertionError("port 8080 is still in use")


class Server:
    """The server as a child process. Use as a context manager; the process is killed on exit."""

    def __init__(self, binary, args=(), env=None, nofile=None, wait_listening=True):
        self.binary = binary
        self.args = list(args)
        self.env = env if env is not None else base_env()
        self.nofile = nofile
        self.wait_listening = wait_listening
        self.proc = None
        self.lines = []
        self._new = queue.Queue()
        self._lock = threading.Lock()

    def __enter__(self):
        wait_port_free()
        preexec = None
        if self.nofile is not None:
            limit = self.nofile

            def preexec():
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        self.proc = subprocess.Popen([self.binary, *self.args], env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=preexec)
        threading.Thread(target=self._pump, daemon=True).start()
        try:
            if self.wait_listening:
                self.wait_line(LISTENING, timeout=START_TIMEOUT)
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
        if self.proc:
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass

    def _pump(self):
        for raw in self.proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._lock:
                self.lines.append(line)
            self._new.put(line)

    def snapshot(self):
        with self._lock:
            return list(self.lines)

    def wait_line(self, pattern, timeout=15.0, start=0):
        """Waits for a line equal to `pattern` (a text) or matching it (a compiled regular
        expression) among the lines from index `start` on; gives its index."""
        if isinstance(pattern, str):
            def matcher(line):
                return line == pattern
        else:
            def matcher(line):
                return pattern.search(line) is not None
        deadline = time.monotonic() + timeout
        while True:
            lines = self.snapshot()
            for i in range(start, len(lines)):
                if matcher(lines[i]):
                    return i
            if self.proc.poll() is not None and self._new.empty():
                raise AssertionError(f"server exited ({self.proc.returncode}) before {pattern!r}:\n" +
                                     "\n".join(lines[-30:]))
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"no line {pattern!r} within {timeout} s; last lines:\n" +
                                     "\n".join(lines[-30:]))
            try:
                self._new.get(timeout=min(remaining, 0.2))
            except queue.Empty:
                pass

    async def wait_line_async(self, pattern, timeout=15.0, start=0):
        """wait_line without blocking the event loop of the calling coroutine."""
        loop = asyncio.get_running_loop()
        return await loop.run_in_executor(None, lambda: self.wait_line(pattern, timeout, start))

    def lines_matching(self, pattern):
        rx = re.compile(pattern)
        return [line for line in self.snapshot() if rx.search(line)]


SAVED = re.compile(r"^\[save\] World saved to (.+) \((\d+) bytes\)$")


async def save_game(server, client):
    """Has `client` ask the server to save the world; gives the file's path and its size, as logged."""
    start = len(server.snapshot())
    reply = await client.request("SaveGame")
    check(reply == "SaveComplete", f"SaveGame: {reply!r}")
    index = await server.wait_line_async(SAVED, start=start)
    path, size = SAVED.match(server.snapshot()[index]).groups()
    return path, int(size)


@contextlib.contextmanager
def save_files(binary):
    """Gives the save folder beside the executable and a list for the paths of the save files the
    block makes there; those files are removed when the block ends, and the folder too when it did
    not exist before. The folder is shared by every test whatever its network namespace, so ctest
    runs the tests whose source names this helper one at a time."""
    save_dir = os.path.join(os.path.dirname(binary), "save")
    made_dir = not os.path.exists(save_dir)
    paths = []
    try:
        yield save_dir, paths
    finally:
        for path in paths:
            if os.path.exists(path):
                os.remove(path)
        if made_dir and os.path.isdir(save_dir) and not os.listdir(save_dir):
            os.rmdir(save_dir)


def pack(message):
    return msgpack.packb(message, use_bin_type=True)


def unpack(data):
    return msgpack.unpackb(data, raw=False, strict_map_key=False)


def raise_descriptor_limit(wanted):
    """Lifts this process's soft descriptor limit to `wanted` for a test that holds many sockets,
    whatever the shell gave it."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < wanted:
        if hard != resource.RLIM_INFINITY and hard < wanted:
            raise SystemExit(f"the test needs {wanted} descriptors; the hard limit is {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))


# The server holds at most 64 connections from one client address: a test that opens more spreads
# them over 127.0.0.2 on (every 127.0.0.x address is this machine's), this many from each.
PER_SOURCE_ADDRESS = 50


def source_address(slot):
    """The loopback address that client number `slot` of a test with many clients connects from."""
    return f"127.0.0.{2 + slot // PER_SOURCE_ADDRESS}"


def client_socket(slot, rcvbuf=None):
    """A TCP socket bound to client `slot`'s source address, not connected yet; with `rcvbuf`, one
    whose receive buffer takes in little unread."""
    s = socket.socket()
    if rcvbuf is not None:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source_address(slot), 0))
    return s


HANDSHAKE = (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")


async def open_raw(loop, slot):
    """A raw socket of client `slot` whose WebSocket handshake is done (the answer read up to its blank
    line); ConnectionError when the server closes it instead."""
    s = client_socket(slot)
    s.setblocking(False)
    try:
        await loop.sock_connect(s, (HOST, PORT))
        await loop.sock_sendall(s, HANDSHAKE)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = await loop.sock_recv(s, 1024)
            if not chunk:
                raise ConnectionError("handshake refused")
            head += chunk
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError(f"handshake answered {head[:40]!r}")
    except BaseException:
        s.close()
        raise
    return s


async def connect(path="/", slot=None, rcvbuf=None):
    """A WebSocket client from 127.0.0.1, or with `slot` from that client's source address."""
    sock = None
    if slot is not None or rcvbuf is not None:
        sock = client_socket(slot, rcvbuf) if slot is not None else socket.socket()
        if slot is None:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        sock.setblocking(False)
        try:
            await asyncio.wait_for(asyncio.get_running_loop().sock_connect(sock, (HOST, PORT)), timeout=20)
        except BaseException:
            sock.close()
            raise
    return await asyncio.wait_for(
        websockets.connect(f"ws://{HOST}:{PORT}{path}", sock=sock, max_size=None, compression=None,
                           ping_interval=None, open_timeout=15, close_timeout=5),
        timeout=20)


async def open_from(address):
    """A Client whose connection leaves from `address` (a 127.0.0.x), so that no single address holds
    many connections."""
    ws = await asyncio.wait_for(
        websockets.connect(f"ws://{HOST}:{PORT}/", max_size=None, compression=None, ping_interval=None,
                           open_timeout=15, close_timeout=5, local_addr=(address, 0)),
        timeout=20)
    return Client(ws)


async def pipelined(client, messages, timeout):
    """Sends every message without waiting and reads the replies meanwhile; gives them in order."""
    replies = []

    async def read():
        while len(replies) < len(messages):
            replies.append(await client.reply(timeout=timeout))

    reader = asyncio.create_task(read())
    for message in messages:
        await client.send(message)
    await asyncio.wait_for(reader, timeout=timeout * 4)
    return replies


async def recv_bytes(ws, timeout=10.0):
    data = await asyncio.wait_for(ws.recv(), timeout=timeout)
    assert isinstance(data, bytes), f"expected a binary message, got {data!r}"
    return data


async def recv_until(ws, predicate, timeout=15.0):
    """Receives messages until one decodes to a value for which `predicate` is true; gives it."""
    deadline = time.monotonic() + timeout
    while True:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise AssertionError("no matching message in time")
        msg = unpack(await recv_bytes(ws, remaining))
        if predicate(msg):
            return msg


def run(coro, timeout=120.0):
    return asyncio.run(asyncio.wait_for(coro, timeout=timeout))


def run_with_server(scenario, timeout=120.0, **server_args):
    """Starts the server given on the command line, runs `scenario(server)` against it, checks that the
    server is still running afterwards and prints "ok"."""
    with Server(server_binary(), **server_args) as server:
        run(scenario(server), timeout=timeout)
        check(server.proc.poll() is None, "server still running")
    print("ok")


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def variant(msg):
    """The variant name of a decoded server message: a bare name, or the key of a one-entry map."""
    if isinstance(msg, str):
        return msg
    if isinstance(msg, dict) and len(msg) == 1:
        return next(iter(msg))
    raise AssertionError(f"not a server message: {msg!r}")


# Positions in the 46-element entity view that the tests read.
ID, POSITION, RENDER, NAME, PAWN, OWNER_ID, TELEPORTER = 0, 1, 2, 3, 5, 7, 8
ITEM_STACK, ENTITY_TYPE, CHOPPABLE, SIZE, UNDER_CONSTRUCTION = 19, 20, 22, 27, 29
INTERIOR_LAYOUT, WORKSHOP, PORTAL_LINK, PENDING = 32, 33, 44, 45


def colonist(first, last):
    """A colonist of InitializeNewPlayer, with the same sprite for all."""
    return [first, last, 10, 2]


async def embark(client, player, colonists):
    """Connects `client` as `player` and embarks the player with `colonists` on a new island; gives
    the island's area id."""
    check(await client.request({"Connect": [player]}) == {"Welcome": [player]}, f"welcome {player}")
    area = f"map_{player}"
    init = {"InitializeNewPlayer": ["", colonists]}
    check(await client.request(init) == {"PlayerInitialized": [area]}, f"embark {player}")
    return area


def error(text):
    """The server's Error reply with `text`."""
    return {"Error": [text]}


def full(change):
    """The entity view that a state update's change of an entity carries in full, else None."""
    if isinstance(change, dict) and "Full" in change:
        return change["Full"]
    return None


class Client:
    """A WebSocket client that keeps state updates and world clocks aside, so that replies can be
    awaited in order while the per-tick messages keep arriving."""

    BACKGROUND = ("StateUpdate", "WorldClock")

    def __init__(self, ws):
        self.ws = ws
        self.updates = []  # raw bytes of every StateUpdate, in arrival order
        self.clocks = []   # ticks of every WorldClock

    @classmethod
    async def open(cls, path="/", slot=None):
        return cls(await connect(path, slot=slot))

    async def send(self, message):
        await self.ws.send(pack(message))

    async def _next(self, timeout):
        raw = await recv_bytes(self.ws, timeout)
        msg = unpack(raw)
        name = variant(msg)
        if name == "StateUpdate":
            self.updates.append(raw)
        elif name == "WorldClock":
            self.clocks.append(msg["WorldClock"][0])
        return name, msg

    def deltas(self, start=0, area=None):
        """The (entity id, change) pairs of the state updates from index `start` on, in arrival order;
        of `area` alone when it is given."""
        for raw in self.updates[start:]:
            update_area, changes = unpack(raw)["StateUpdate"]
            if area is None or update_area == area:
                yield from changes

    async def reply(self, timeout=15.0):
        """The next message that is neither a state update nor a world clock."""
        deadline = time.monotonic() + timeout
        while True:
            name, msg = await self._next(max(deadline - time.monotonic(), 0.01))
            if name not in self.BACKGROUND:
                return msg

    async def request(self, message, timeout=15.0):
        await self.send(message)
        return await self.reply(timeout)

    async def wait_for(self, predicate, timeout=15.0):
        """Reads until `predicate(self)` holds."""
        deadline = time.monotonic() + timeout
        while not predicate(self):
            remaining = deadline - time.monotonic()
            check(remaining > 0, "condition not met in time")
            name, msg = await self._next(remaining)
            check(name in self.BACKGROUND, f"unexpected reply {msg!r}")

    async def close(self):
        await self.ws.close()
