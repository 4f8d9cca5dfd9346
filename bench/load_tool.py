#!/usr/bin/python3
"""Load tool: starts the real server and drives it over WebSocket on 127.0.0.1:8080.

For each player count K (default 10, 100 and 500) it starts a fresh server, connects K clients,
lets each one embark on a new island (Connect, CheckPlayer, InitializeNewPlayer with three colonists,
GoToArea, SubscribeToArea), then listens for a fixed time and reports:

  - the server's tick times: from GetDebugWorldMeta when the server answers it, otherwise from the
    statistics-window lines it writes on standard error every 200 ticks;
  - its resident memory, read from /proc/<pid>/status;
  - the state-update bytes per second received by all clients together.

Colonists stand still until the job system arrives; with --changes-per-second R each player changes one
of its colonists R times a second (SetWorkPreferences), so that every area has something to broadcast.

Columns: "tick mean/max ms" are the game loop's wall times per tick (GetDebugWorldMeta); "pipeline"
figures are the sum of the fourteen step means of a statistics window (systems::run_systems alone),
over every window that closed while listening, the worst of them (usually the one holding the embark
ticks) and the last one (steady state); "bcast ms/tick" is the broadcast step's mean in the last window.

Everything is bounded: each phase has a time limit, the number of players is capped, and the server
is stopped (terminated, then killed) at the end of every run, also when the run fails.

Run by hand, against a Release build:
  /usr/bin/python3 bench/load_tool.py build/release/voskel-server [--players 10,100,500] [--seconds 25]
Port 8080 is fixed; when test runs may hold it at the same time, give the tool a network namespace of
its own (as root):
  unshare -n sh -c 'ip link set lo up && /usr/bin/python3 bench/load_tool.py build/release/voskel-server'
"""

import argparse
import asyncio
import collections
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

import msgpack
import websockets

HOST = "127.0.0.1"
PORT = 8080
MAX_PLAYERS = 2000
SETTLE_SECONDS = 2.0
STATE_UPDATE_PREFIX = b"\x81\xabStateUpdate"
SYSTEMS_LINE = re.compile(r"^\[tick (\d+)\] systems ms/(\d+)t (.*)$")
BCAST_LINE = re.compile(r"^\[tick (\d+)\] bcast/(\d+)t (.*)$")
OVER_BUDGET_LINE = re.compile(r"^\[tick (\d+)\] over budget: ")


def reply_name(value):
    """The variant name of a decoded server message."""
    if isinstance(value, str):
        return value
    if isinstance(value, dict) and len(value) == 1:
        return next(iter(value))
    return None


def reply_body(value):
    return next(iter(value.values())) if isinstance(value, dict) else None


class ServerProcess:
    """The server under test, with its standard error read on a thread."""

    def __init__(self, binary, data_dir):
        self.lines = []
        self.recent = collections.deque(maxlen=10)  # the last lines of any kind, for failure reports
        self.lock = threading.Lock()
        env = dict(os.environ)
        env.pop("VOSKEL_DATA_DIR", None)
        self.proc = subprocess.Popen(
            [binary, "--data-dir", data_dir],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            env=env,
        )
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            # Keep only what the report needs: per-message logs of hundreds of clients add up.
            with self.lock:
                if line.startswith("[tick "):
                    self.lines.append((time.monotonic(), line))
                self.recent.append(line)

    def tick_lines(self, since=0.0):
        with self.lock:
            return [line for (t, line) in self.lines if t >= since]

    def rss_mb(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1]) / 1024.0
        except OSError:
            pass
        return None

    def cpu_seconds(self):
        """User + system CPU time of the server so far, from /proc/<pid>/stat."""
        try:
            with open(f"/proc/{self.proc.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError, ValueError):
            return None

    def wait_for_port(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                self.reader.join(timeout=2)
                with self.lock:
                    last = " | ".join(self.recent)
                raise RuntimeError(f"server exited during start-up with status {self.proc.returncode}: {last}")
            try:
                with socket.create_connection((HOST, PORT), timeout=0.5):
                    return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("server did not open port 8080 in time")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=5)
        self.reader.join(timeout=5)


# The server holds at most 64 connections from one client address: the players connect from
# 127.0.0.2 on (every 127.0.0.x address is this machine's), this many from each.
PLAYERS_PER_SOURCE_ADDRESS = 50


async def open_socket(index, timeout):
    """A connected TCP socket from player `index`'s loopback source address."""
    s = socket.socket()
    try:
        s.bind((f"127.0.0.{2 + index // PLAYERS_PER_SOURCE_ADDRESS}", 0))
        s.setblocking(False)
        await asyncio.wait_for(asyncio.get_running_loop().sock_connect(s, (HOST, PORT)), timeout=timeout)
    except BaseException:
        s.close()
        raise
    return s


class Player:
    """One client: embarks, subscribes, then counts the state-update bytes it receives."""

    def __init__(self, index, run_id):
        self.index = index
        self.name = f"load{run_id}_{index}"
        self.ws = None
        self.area = None
        self.state_bytes = 0
        self.state_updates = 0
        self.counting = False
        self.pending = []  # decoded replies that are not state updates
        self.colonist_ids = []
        self.changes_sent = 0
        self.errors = 0  # Error replies while listening

    async def send(self, message):
        await self.ws.send(msgpack.packb(message, use_bin_type=True))

    def _account(self, frame):
        if isinstance(frame, str):
            frame = frame.encode()
        if frame.startswith(STATE_UPDATE_PREFIX):
            if self.counting:
                self.state_bytes += len(frame)
                self.state_updates += 1
            return None
        return msgpack.unpackb(frame, raw=False, strict_map_key=False)

    async def expect(self, wanted, timeout):
        """Reads frames until a reply named `wanted` (returned) or an Error (raised)."""
        deadline = time.monotonic() + timeout
        while True:
            for i, value in enumerate(self.pending):
                name = reply_name(value)
                if name == wanted:
                    del self.pending[i]
                    return value
                if name == "Error":
                    del self.pending[i]
                    raise RuntimeError(f"{self.name}: {wanted} refused: {reply_body(value)}")
            left = deadline - time.monotonic()
            if left <= 0:
                raise asyncio.TimeoutError(f"{self.name}: no {wanted} within {timeout} s")
            frame = await asyncio.wait_for(self.ws.recv(), timeout=left)
            value = self._account(frame)
            if value is not None and reply_name(value) != "WorldClock":
                self.pending.append(value)

    async def embark(self, timeout):
        sock = await open_socket(self.index, timeout)
        self.ws = await asyncio.wait_for(
            websockets.connect(f"ws://{HOST}:{PORT}/", sock=sock, max_size=64 * 1024 * 1024, ping_interval=None),
            timeout=timeout,
        )
        await self.send({"Connect": [self.name]})
        await self.expect("Welcome", timeout)
        await self.send("CheckPlayer")
        await self.expect("PlayerStatus", timeout)
        colonists = [[f"First{i}", f"Last{i}", i, 0] for i in range(3)]
        await self.send({"InitializeNewPlayer": [f"{self.name} island", colonists]})
        initialized = await self.expect("PlayerInitialized", timeout)
        self.area = reply_body(initialized)[0]
        await self.send({"GoToArea": [self.area]})
        await self.expect("AreaState", timeout)
        await self.send({"SubscribeToArea": [self.area]})
        await self.expect("Ok", timeout)
        await self.send("GetMyColonists")
        colonists = reply_body(await self.expect("MyColonists", timeout))[0]
        self.colonist_ids = [c[0] for c in colonists]

    async def make_changes(self, until, per_second, phase):
        """Changes one of the player's colonists `per_second` times a second (its work preferences),
        so that its area has something to broadcast."""
        if per_second <= 0 or not self.colonist_ids:
            return
        period = 1.0 / per_second
        await asyncio.sleep(phase * period)
        n = 0
        while time.monotonic() < until:
            colonist = self.colonist_ids[n % len(self.colonist_ids)]
            await self.send({"SetWorkPreferences": [colonist, {"Haul": 1 + n % 5}]})
            self.changes_sent += 1
            n += 1
            await asyncio.sleep(period)

    async def listen(self, until, count=True):
        """Reads frames until the monotonic time `until`, counting state updates when `count`."""
        self.counting = count
        while True:
            left = until - time.monotonic()
            if left <= 0:
                break
            try:
                frame = await asyncio.wait_for(self.ws.recv(), timeout=left)
            except asyncio.TimeoutError:
                break
            value = self._account(frame)
            if value is None or reply_name(value) == "WorldClock":
                continue
            if reply_name(value) == "Error":
                self.errors += 1
            elif len(self.pending) < 100:
                self.pending.append(value)
        self.counting = False

    async def close(self):
        if self.ws is not None:
            try:
                await asyncio.wait_for(self.ws.close(), timeout=2)
            except (asyncio.TimeoutError, OSError, websockets.WebSocketException):
                pass


def parse_systems_line(line):
    """(tick, {step: window total ms}) of a systems window line, or None."""
    m = SYSTEMS_LINE.match(line)
    if not m:
        return None
    steps = {}
    for part in m.group(3).split():
        key, _, value = part.partition("=")
        steps[key] = float(value)
    return int(m.group(1)), int(m.group(2)), steps


def parse_bcast_line(line):
    m = BCAST_LINE.match(line)
    if not m:
        return None
    fields = {}
    for part in m.group(3).split():
        key, _, value = part.partition("=")
        fields[key] = int(value)
    return int(m.group(1)), int(m.group(2)), fields


async def debug_world_meta(player, timeout):
    """The server's published performance record, or None when it does not answer the query."""
    await player.send("GetDebugWorldMeta")
    try:
        reply = await player.expect("DebugWorldMeta", timeout)
    except (asyncio.TimeoutError, RuntimeError):
        return None
    body = reply_body(reply)
    perf = body[7]
    keys = ["tick_budget_ms", "window_ticks", "tick_wall_avg_ms", "tick_wall_max_ms", "tick_over_budget_count",
            "systems_ms_per_tick", "broadcast_ticks_with_deltas_per_tick", "broadcast_areas_per_tick",
            "broadcast_sends_per_tick", "broadcast_serialize_calls_per_tick", "broadcast_payload_bytes_per_tick",
            "process_cpu_percent", "process_memory_mb"]
    return dict(zip(keys, perf))


async def run_phase(server, k, seconds, run_id, embark_timeout, changes_per_second=0.0):
    players = [Player(i, run_id) for i in range(k)]
    result = {"players": k}
    try:
        t0 = time.monotonic()
        # Embark in batches so that the command queue and the accept loop are not flooded at once.
        batch = 50
        for start in range(0, k, batch):
            await asyncio.gather(*(p.embark(embark_timeout) for p in players[start:start + batch]))
        result["embark_s"] = time.monotonic() - t0

        # Let the updates of the last embarks (a whole island each) arrive before counting.
        settle_until = time.monotonic() + SETTLE_SECONDS
        await asyncio.gather(*(p.listen(settle_until, count=False) for p in players))

        listen_start = time.monotonic()
        cpu_start = server.cpu_seconds()
        until = listen_start + seconds
        rss_samples = []

        async def sample_memory():
            while time.monotonic() < until:
                rss = server.rss_mb()
                if rss is not None:
                    rss_samples.append(rss)
                await asyncio.sleep(1.0)

        await asyncio.gather(sample_memory(), *(p.listen(until) for p in players),
                             *(p.make_changes(until, changes_per_second, i / k) for i, p in enumerate(players)))
        elapsed = time.monotonic() - listen_start
        cpu_end = server.cpu_seconds()
        if cpu_start is not None and cpu_end is not None:
            result["cpu_percent"] = 100.0 * (cpu_end - cpu_start) / elapsed
        total_bytes = sum(p.state_bytes for p in players)
        result["state_bytes_per_s"] = total_bytes / elapsed
        result["state_updates_per_s"] = sum(p.state_updates for p in players) / elapsed
        result["changes_per_s"] = sum(p.changes_sent for p in players) / elapsed
        result["errors"] = sum(p.errors for p in players)
        result["rss_mb"] = rss_samples[-1] if rss_samples else server.rss_mb()
        result["rss_max_mb"] = max(rss_samples) if rss_samples else result["rss_mb"]

        # Tick times: the published window when the server answers the debug query, otherwise the
        # statistics lines written after the players had embarked.
        perf = await debug_world_meta(players[0], 3.0)
        if perf is not None and perf.get("window_ticks"):
            result["tick_source"] = "GetDebugWorldMeta"
            result["tick_mean_ms"] = perf["tick_wall_avg_ms"]
            result["tick_max_ms"] = perf["tick_wall_max_ms"]
            result["over_budget"] = perf["tick_over_budget_count"]
        lines = server.tick_lines(since=listen_start)
        windows = [w for w in (parse_systems_line(l) for l in lines) if w]
        bcasts = [b for b in (parse_bcast_line(l) for l in lines) if b]
        if windows:
            # Mean pipeline time per tick: the sum of the fourteen step totals over the window size.
            means = [sum(steps.values()) / size for (_, size, steps) in windows]
            result.setdefault("tick_source", "systems log lines")
            result["pipeline_mean_ms"] = sum(means) / len(means)
            result["pipeline_worst_window_ms"] = max(means)
            # The last window lies wholly in the listening time when it lasted over 20 s.
            result["pipeline_last_window_ms"] = means[-1]
            last = windows[-1][2]
            result["bcast_ms_per_tick"] = last.get("bcast", 0.0) / windows[-1][1]
            result["job_ms_per_tick"] = last.get("job", 0.0) / windows[-1][1]
        if bcasts:
            size = bcasts[-1][1]
            result["payload_bytes_per_tick"] = bcasts[-1][2].get("payload_bytes", 0) / size
        result["over_budget_lines"] = sum(1 for l in lines if OVER_BUDGET_LINE.match(l))
        return result
    finally:
        await asyncio.gather(*(p.close() for p in players), return_exceptions=True)


def format_result(r):
    def f(key, fmt="{:.3f}"):
        return fmt.format(r[key]) if key in r and r[key] is not None else "-"

    return (f"| {r['players']} | {f('embark_s', '{:.1f}')} | {f('tick_mean_ms')} | {f('tick_max_ms')} | "
            f"{f('pipeline_mean_ms')} | {f('pipeline_worst_window_ms')} | {f('pipeline_last_window_ms')} | "
            f"{f('bcast_ms_per_tick')} | "
            f"{f('rss_mb', '{:.1f}')} | {f('rss_max_mb', '{:.1f}')} | {f('state_bytes_per_s', '{:.0f}')} | "
            f"{f('state_updates_per_s', '{:.1f}')} | {f('changes_per_s', '{:.1f}')} | {r.get('errors', '-')} | "
            f"{f('cpu_percent', '{:.1f}')} | {r.get('over_budget_lines', '-')} | {r.get('tick_source', '-')} |")


def port_in_use():
    try:
        with socket.create_connection((HOST, PORT), timeout=0.5):
            return True
    except OSError:
        return False


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server", help="path of the server binary (a Release build)")
    parser.add_argument("--players", default="10,100,500", help="comma-separated player counts")
    parser.add_argument("--seconds", type=float, default=25.0,
                        help="listening time per count (at least 11 s, so that a statistics window closes)")
    parser.add_argument("--data-dir", default=os.path.join(here, "..", "data"))
    parser.add_argument("--changes-per-second", type=float, default=0.0,
                        help="changes each player makes per second while listening (0 to 20; default 0: idle)")
    parser.add_argument("--embark-timeout", type=float, default=30.0, help="limit for each reply while embarking")
    args = parser.parse_args()

    counts = [int(x) for x in args.players.split(",") if x.strip()]
    if not counts or any(k < 1 or k > MAX_PLAYERS for k in counts):
        parser.error(f"player counts must lie between 1 and {MAX_PLAYERS}")
    if not 1.0 <= args.seconds <= 300.0:
        parser.error("--seconds must lie between 1 and 300")
    if not 0.0 <= args.changes_per_second <= 20.0:
        parser.error("--changes-per-second must lie between 0 and 20")

    results = []
    for k in counts:
        # Another server (a test run, say) may hold the port for a while: wait a bounded time for it.
        deadline = time.monotonic() + 120
        while port_in_use() and time.monotonic() < deadline:
            time.sleep(1)
        if port_in_use():
            print(f"port {PORT} is still in use: another server is running; not starting one", file=sys.stderr)
            return 2
        server = ServerProcess(os.path.abspath(args.server), os.path.abspath(args.data_dir))
        try:
            server.wait_for_port(15.0)
            run_id = int(time.time()) % 100000
            print(f"running {k} players for {args.seconds:.0f} s ...", file=sys.stderr, flush=True)
            phase_limit = args.embark_timeout * (k // 50 + 2) + args.seconds + 30
            r = asyncio.run(asyncio.wait_for(run_phase(server, k, args.seconds, run_id, args.embark_timeout,
                                                       args.changes_per_second),
                                             timeout=phase_limit))
            results.append(r)
        except Exception as e:  # report and go on with the next count; the server is stopped below
            print(f"{k} players: run failed: {type(e).__name__}: {e}", file=sys.stderr, flush=True)
            results.append({"players": k, "tick_source": f"failed: {type(e).__name__}"})
        finally:
            server.stop()

    print("| players | embark s | tick mean ms | tick max ms | pipeline mean ms | pipeline worst window ms | "
          "pipeline last window ms | "
          "bcast ms/tick | RSS MB | RSS max MB | state-update B/s | state updates/s | changes/s | errors | CPU % | "
          "over-budget lines | "
          "tick source |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        print(format_result(r))
    return 0 if all("embark_s" in r for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
