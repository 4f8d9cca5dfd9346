#!/usr/bin/python3
"""Soak: starts the real server and keeps 200 client slots joining, working and leaving for a long
time (30 minutes by default), sampling the server's resident memory every 10 s, to show that memory
freed by clients that leave goes back to the system and does not creep upwards.

Each slot plays one player of its own, so the world stops growing once every player has embarked:
it connects, embarks the first time (Connect, InitializeNewPlayer) and reconnects later (Connect),
subscribes to its island, works for 5 to 25 s (area fetches, colonist lists, Pings, reading every
state update; nothing that adds to the world, so that what grows is the server's, not the game's),
then leaves, and comes back after a pause of up to 2 s.

Prints one line per sample (minutes, resident MiB, clients connected) and a summary: the mean of the
first and of the last fifth of the run after the warm-up, the least-squares slope in MiB per 10
minutes, and the peak. Everything is bounded in time; traffic goes to 127.0.0.1 only.

Run by hand, against an optimized build, in a network namespace of its own so that it neither waits
for nor blocks the end-to-end tests' port 8080 (as root):
  unshare -n sh -c 'ip link set lo up && VOSKEL_E2E_OWN_NETWORK=1 \
    /usr/bin/python3 bench/soak.py build/release/voskel-server [--minutes 30] [--clients 200] [--csv out.csv]'
"""

import argparse
import asyncio
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from voskel_e2e import Client, Server, colonist  # noqa: E402

SAMPLE_SECONDS = 10.0
WARM_UP_MINUTES = 2.0


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


async def slot(index, deadline, connected, embarked):
    player = f"soak{index}"
    area = f"map_{player}"
    rng = random.Random(index)
    while time.monotonic() < deadline:
        client = None
        try:
            client = await Client.open(slot=index)  # within the server's bound per address
            connected[0] += 1
            await client.request({"Connect": [player]}, timeout=30)
            if index not in embarked:
                await client.request({"InitializeNewPlayer": ["", [colonist("Soak", str(index))]]}, timeout=60)
                embarked.add(index)
            await client.request({"SubscribeToArea": [area]}, timeout=30)
            stay_until = min(time.monotonic() + rng.uniform(5, 25), deadline)
            while time.monotonic() < stay_until:
                action = rng.random()
                if action < 0.2:
                    await client.request({"FetchAreaState": [area]}, timeout=30)
                elif action < 0.4:
                    await client.request("GetMyColonists", timeout=30)
                else:
                    await client.request("Ping", timeout=30)
                client.updates.clear()
                await asyncio.sleep(rng.uniform(0.05, 0.3))
        except Exception as e:  # a slow server under load: note it and go on
            print(f"slot {index}: {type(e).__name__}: {e}", file=sys.stderr)
        finally:
            if client is not None:
                connected[0] -= 1
                try:
                    await asyncio.wait_for(client.close(), timeout=10)
                except Exception:
                    pass
        await asyncio.sleep(rng.uniform(0, 2))


async def soak(server, minutes, clients, csv):
    started = time.monotonic()
    deadline = started + minutes * 60
    connected = [0]
    embarked = set()
    tasks = [asyncio.create_task(slot(i, deadline, connected, embarked)) for i in range(clients)]
    samples = []
    while time.monotonic() < deadline:
        await asyncio.sleep(SAMPLE_SECONDS)
        t = (time.monotonic() - started) / 60.0
        rss = rss_mib(server.proc.pid)
        samples.append((t, rss, connected[0]))
        print(f"{t:6.2f} min  {rss:7.1f} MiB  {connected[0]:4d} clients", flush=True)
        if csv:
            csv.write(f"{t:.3f},{rss:.1f},{connected[0]}\n")
            csv.flush()
    await asyncio.wait_for(asyncio.gather(*tasks, return_exceptions=True), timeout=120)
    await asyncio.sleep(3 * SAMPLE_SECONDS / 10)  # the last closes, and the trim after them
    after = rss_mib(server.proc.pid)
    return samples, after


def summary(samples, after):
    steady = [(t, r) for t, r, _ in samples if t >= WARM_UP_MINUTES] or [(t, r) for t, r, _ in samples]
    fifth = max(len(steady) // 5, 1)
    first = sum(r for _, r in steady[:fifth]) / fifth
    last = sum(r for _, r in steady[-fifth:]) / fifth
    n = len(steady)
    mean_t = sum(t for t, _ in steady) / n
    mean_r = sum(r for _, r in steady) / n
    var = sum((t - mean_t) ** 2 for t, _ in steady)
    slope = sum((t - mean_t) * (r - mean_r) for t, r in steady) / var * 10 if var > 0 else 0.0
    peak = max(r for _, r, _ in samples)
    print(f"after warm-up: first fifth {first:.1f} MiB, last fifth {last:.1f} MiB, slope {slope:+.2f} MiB per "
          f"10 min, peak {peak:.1f} MiB; {after:.1f} MiB once every client had left")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--csv")
    args = parser.parse_args()
    csv = open(args.csv, "w") if args.csv else None
    with Server(os.path.abspath(args.binary)) as server:
        samples, after = asyncio.run(asyncio.wait_for(soak(server, args.minutes, args.clients, csv),
                                                      timeout=args.minutes * 60 + 300))
    if csv:
        csv.close()
    summary(samples, after)


if __name__ == "__main__":
    main()
