#!/usr/bin/env python3
"""How much of the machine the listening service takes with many listeners.

Starts its own service on a free loopback port, broadcasts to it in real time
(service/tests/feeder.py) and lets N simulated listeners play the live broadcast
for the given time: each keeps one connection, reloads the live playlist every
few seconds as a player does and fetches each segment it has not had yet.
Prints the service's CPU use (from /proc), its peak memory, the requests served,
their answer times and any failures. Every request goes to 127.0.0.1 only, and the
run ends by itself.

  python3 bench/listener_load.py [--listeners 200] [--seconds 120] [--reload 3]
"""

import argparse
import http.client
import json
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEGMENT_LINE = re.compile(r"^(/seg/\S+)$", re.M)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_memory_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Listener(threading.Thread):
    def __init__(self, port, index, reload_seconds, until, results):
        super().__init__(daemon=True)
        self.port = port
        self.path = "/live/demo.m3u8?listener=load%03d" % index
        # Each listener on a computer of its own, as on the internet: the service keeps at most
        # 64 connections per address.
        self.source = ("127.7.%d.%d" % (index // 250, 1 + index % 250), 0)
        self.reload = reload_seconds
        self.until = until
        self.results = results
        self.seen = set()

    def get(self, conn, path):
        started = time.monotonic()
        conn.request("GET", path)
        reply = conn.getresponse()
        body = reply.read()
        self.results["ms"].append((time.monotonic() - started) * 1000)
        return reply.status, body

    def run(self):
        time.sleep(random.uniform(0, self.reload))  # players do not all start at once
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30, source_address=self.source)
        while time.monotonic() < self.until:
            due = time.monotonic() + self.reload
            try:
                status, body = self.get(conn, self.path)
                self.results["playlists"] += 1
                if status != 200:
                    self.results["errors"].append("playlist %d" % status)
                else:
                    for path in SEGMENT_LINE.findall(body.decode()):
                        if path in self.seen:
                            continue
                        self.seen.add(path)
                        status, data = self.get(conn, path)
                        self.results["segments"] += 1
                        self.results["bytes"] += len(data)
                        if status != 200:
                            self.results["errors"].append("segment %d" % status)
            except (OSError, http.client.HTTPException) as e:
                self.results["errors"].append(type(e).__name__)
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30, source_address=self.source)
            time.sleep(max(0.0, due - time.monotonic()))
        conn.close()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--listeners", type=int, default=200)
    p.add_argument("--seconds", type=float, default=120)
    p.add_argument("--reload", type=float, default=3.0, help="seconds between playlist reloads")
    args = p.parse_args()
    if not 1 <= args.listeners <= 1000 or not 1 <= args.seconds <= 900:
        p.error("at most 1000 listeners and 900 seconds")

    work = tempfile.mkdtemp(prefix="listener-load-")
    port_file = os.path.join(work, "port")
    service = subprocess.Popen([sys.executable, "-m", "service", "--quiet",
                                "--port-file", port_file, "--data", os.path.join(work, "data")],
                               stdout=subprocess.DEVNULL, cwd=ROOT)
    feeder = None
    try:
        deadline = time.monotonic() + 15
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or service.poll() is not None:
                sys.exit("the service did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            port = int(f.read())
        feeder = subprocess.Popen([sys.executable, "-m", "service.tests.feeder", "--port", str(port),
                                   "--prefill", "3", "--seconds", str(args.seconds + 30)],
                                  stdout=subprocess.PIPE, text=True, cwd=ROOT)
        json.loads(feeder.stdout.readline())  # the session exists
        for _ in range(3):
            feeder.stdout.readline()
        threading.Thread(target=feeder.stdout.read, daemon=True).start()

        results = {"playlists": 0, "segments": 0, "bytes": 0, "ms": [], "errors": []}
        started_cpu, started = cpu_seconds(service.pid), time.monotonic()
        own_cpu = time.process_time()
        until = started + args.seconds
        listeners = [Listener(port, i, args.reload, until, results) for i in range(args.listeners)]
        for listener in listeners:
            listener.start()
        for listener in listeners:
            listener.join(args.seconds + 60)
        elapsed = time.monotonic() - started
        used = cpu_seconds(service.pid) - started_cpu

        counted = get_json(port, "/api/listen/demo").get("listeners")
        ms = sorted(results["ms"])
        print("listeners %d, %.0f s, playlist reload every %.1f s" % (args.listeners, elapsed, args.reload))
        print("service CPU: %.1f s in %.0f s = %.1f%% of one core (the machine has %d)" % (
            used, elapsed, 100 * used / elapsed, os.cpu_count()))
        print("service peak memory: %.1f MiB" % (peak_memory_kib(service.pid) / 1024))
        print("requests: %d playlists, %d segments, %.1f MiB sent, %.1f requests/s" % (
            results["playlists"], results["segments"], results["bytes"] / 2 ** 20,
            (results["playlists"] + results["segments"]) / elapsed))
        if ms:
            print("answer times: median %.1f ms, 95th %.1f ms, 99th %.1f ms, worst %.1f ms" % (
                statistics.median(ms), ms[int(len(ms) * 0.95)], ms[int(len(ms) * 0.99)], ms[-1]))
        print("listeners counted by the service: %s" % counted)
        print("failures: %d %s" % (len(results["errors"]), sorted(set(results["errors"]))[:5]))
        print("this load script's own CPU: %.1f s" % (time.process_time() - own_cpu))
    finally:
        if feeder and feeder.poll() is None:
            feeder.send_signal(signal.SIGTERM)
            feeder.wait(30)
        service.send_signal(signal.SIGTERM)
        service.wait(30)
        shutil.rmtree(work, ignore_errors=True)


def get_json(port, path):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request("GET", path)
        return json.loads(conn.getresponse().read())
    finally:
        conn.close()


if __name__ == "__main__":
    main()
