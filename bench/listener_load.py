#!/usr/bin/env python3
"""Many listeners on the listening service, as the listener's page makes its requests, while a
booth broadcasts in real time; with the service alone, or with nginx in front of it.

Each simulated listener is one browser with the page open on the live broadcast
(service/web/listener.js with hls.js): it loads the page and its files once, then on one kept
connection reloads the live playlist (after 6 s when it changed, after 3 s when it did not, as
hls.js does), fetches each segment it has not had yet, polls the broadcast's status every 5 s
(every 15 s saying that it plays, which counts it) and the chat every 3 s, and sends a heart
now and then. Listeners arrive over the first --arrive seconds (default 20).
Every listener sends from a loopback address of its own, as listeners on their own computers do.
Meanwhile a booth broadcaster uploads one segment (FFmpeg's AAC, 6.016 s) every 6.016 s, on time,
and notes how long each upload took and how late it was done.

  python3 bench/listener_load.py [--base URL] [--listeners 200] [--seconds 60]
      measures one crowd against a running service (--base; the admin path is not needed),
      or against a service of its own
  python3 bench/listener_load.py --compare [--listeners 200,1000,3000] [--seconds 60]
      starts its own service (with --proxy 127.0.0.1) and nginx in front of it
      (scripts/serve-listeners.sh) and measures each crowd twice, the service alone and then
      through nginx, printing the figures side by side

Prints requests a second, answer times (median, 99th percentile, worst), failures and
reconnections, the CPU time of the service and of nginx (from /proc), the load script's own,
the machine's load average, and the booth's uploads: slowest answer and latest finish past
their due time. Only loopback addresses are used; at most 3000 listeners and 600 s a crowd;
every run ends by itself.
"""

import argparse
import asyncio
import json
import os
import random
import re
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEGMENT_SECONDS = 282 * 1024 / 48000
SEGMENT_LINE = re.compile(r"^(/seg/\S+)$", re.M)
PAGE_FILES = ("/c/demo", "/web/style.css", "/web/common.js", "/web/listener.js", "/web/hls.light.min.js")
MAX_LISTENERS, MAX_SECONDS = 3000, 600


# ----- the figures of processes -----

def cpu_seconds(pids):
    total = 0.0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
    return total


def status_field(pids, field):
    """The sum of a /proc/PID/status field over PIDS (VmRSS, VmHWM in kB; Threads)."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith(field + ":"):
                        total += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            pass
    return total


def nginx_pids(master):
    """The nginx master and its workers."""
    pids = [master]
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == master:
                        pids.append(int(name))
            except (OSError, ValueError, IndexError):
                pass
    return pids


# ----- one listener -----

class Tally:
    def __init__(self):
        self.ms = {}          # kind -> answer times
        self.errors = []
        self.reconnects = 0
        self.bytes = 0

    def add(self, kind, ms):
        self.ms.setdefault(kind, []).append(ms)

    @property
    def all_ms(self):
        return sorted(ms for times in self.ms.values() for ms in times)


class Connection:
    """One kept HTTP/1.1 connection from SOURCE (a loopback address of the listener's own)."""

    def __init__(self, host, port, source):
        self.host, self.port, self.source = host, port, source
        self.reader = self.writer = None

    async def open(self):
        self.reader, self.writer = await asyncio.open_connection(self.host, self.port, local_addr=(self.source, 0))

    def close(self):
        if self.writer is not None:
            self.writer.close()
            self.reader = self.writer = None

    async def request(self, method, path, body=b"", headers=None):
        if self.writer is None:
            await self.open()
        head = "%s %s HTTP/1.1\r\nHost: %s:%d\r\nUser-Agent: listener-load\r\n" % (method, path, self.host, self.port)
        for name, value in (headers or {}).items():
            head += "%s: %s\r\n" % (name, value)
        if body or method in ("POST", "PUT"):
            head += "Content-Length: %d\r\n" % len(body)
        self.writer.write(head.encode() + b"\r\n" + body)
        status_line = await self.reader.readline()
        if not status_line:
            raise ConnectionResetError("closed before the answer")
        status = int(status_line.split()[1])
        length, chunked, closing = None, False, False
        while True:
            line = await self.reader.readline()
            if line in (b"\r\n", b"\n", b""):
                break
            name, _, value = line.decode("latin-1").partition(":")
            name = name.strip().lower()
            if name == "content-length":
                length = int(value)
            elif name == "transfer-encoding" and "chunked" in value.lower():
                chunked = True
            elif name == "connection" and "close" in value.lower():
                closing = True
        if chunked:
            data = b""
            while True:
                size = int((await self.reader.readline()).split(b";")[0], 16)
                if size == 0:
                    await self.reader.readline()
                    break
                data += await self.reader.readexactly(size)
                await self.reader.readline()
        else:
            data = await self.reader.readexactly(length or 0)
        if closing:
            self.close()
        return status, data


async def listener(index, host, port, until, tally, heart_every, arrive):
    source = "127.%d.%d.%d" % (10 + index // 62500, (index // 250) % 250, 1 + index % 250)
    me = "load%05d" % index
    conn = Connection(host, port, source)
    seen = set()
    after = 0
    counted_at = -1000.0

    async def get(kind, path, method="GET", body=b"", headers=None, ok=(200,)):
        for attempt in (1, 2):
            started = time.monotonic()
            try:
                status, data = await conn.request(method, path, body, headers)
            except (OSError, asyncio.IncompleteReadError, ValueError, IndexError) as e:
                conn.close()
                if attempt == 1:
                    # A kept connection the server let go of: a browser opens another and asks again.
                    tally.reconnects += 1
                    continue
                tally.errors.append("%s %s" % (kind, type(e).__name__))
                return None
            tally.add(kind, (time.monotonic() - started) * 1000)
            tally.bytes += len(data)
            if status not in ok:
                tally.errors.append("%s %d" % (kind, status))
                return None
            return data
        return None

    # Listeners open the page over the first few seconds, not all in one instant.
    await asyncio.sleep(random.uniform(0, arrive))
    for path in PAGE_FILES:
        await get("page", path)
    now = time.monotonic()
    due = {"playlist": now, "status": now + random.uniform(0, 5), "chat": now + random.uniform(0, 3),
           "heart": now + random.uniform(0, heart_every)}
    while time.monotonic() < until:
        kind = min(due, key=due.get)
        wait = due[kind] - time.monotonic()
        if wait > 0:
            await asyncio.sleep(min(wait, until - time.monotonic()))
            if time.monotonic() >= until:
                break
        if kind == "playlist":
            data = await get("playlist", "/live/demo.m3u8?listener=%s" % me)
            fresh = []
            if data is not None:
                fresh = [p for p in SEGMENT_LINE.findall(data.decode()) if p not in seen]
                for path in fresh[-3:]:  # hls.js starts near the live edge
                    if await get("segment", path) is not None:
                        seen.add(path)
                seen.update(fresh)
            due[kind] = time.monotonic() + (SEGMENT_SECONDS if fresh else SEGMENT_SECONDS / 2)
        elif kind == "status":
            if time.monotonic() - counted_at >= 14:
                counted_at = time.monotonic()
                await get("status", "/api/listen/demo?listener=%s&playing=1" % me)
            else:
                await get("status", "/api/listen/demo")
            due[kind] += 5
        elif kind == "chat":
            data = await get("chat", "/api/listen/demo/chat?after=%d" % after)
            if data:
                msgs = json.loads(data).get("msgs", [])
                after = max([after] + [m["n"] for m in msgs])
            due[kind] += 3
        else:
            body = json.dumps({"listener": me}).encode()
            await get("heart", "/api/listen/demo/heart", "POST", body, {"Content-Type": "application/json"},
                      ok=(200, 429))
            due[kind] += heart_every
    conn.close()


async def crowd(base, count, seconds, heart_every, arrive):
    url = urllib.parse.urlsplit(base)
    until = time.monotonic() + seconds
    tally = Tally()
    await asyncio.gather(*(listener(i, url.hostname, url.port or 80, until, tally, heart_every, arrive)
                           for i in range(count)))
    return tally


# ----- the booth -----

class Booth:
    """The booth: service/tests/feeder.py uploading FFmpeg's AAC, one 6.016 s segment every
    6.016 s on time, straight to the service (on PORT); each upload's answer time and how late
    past its due time it was done are noted."""

    def __init__(self, port, seconds):
        self.proc = subprocess.Popen([sys.executable, "-m", "service.tests.feeder", "--port", str(port),
                                      "--title", "Load", "--prefill", "3", "--chat-on", "--seconds", str(seconds)],
                                     stdout=subprocess.PIPE, text=True, cwd=ROOT)
        self.lock = threading.Lock()
        self.uploads = []
        for _ in range(4):  # the session, and the first segments, sent at once
            self.proc.stdout.readline()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            item = json.loads(line)
            if "lateMs" in item:
                with self.lock:
                    self.uploads.append((item["ms"], item["lateMs"], item["status"]))

    def take(self):
        with self.lock:
            taken, self.uploads = self.uploads, []
            return taken

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(30)


# ----- a run -----

def measure(base, count, seconds, arrive, booth, pids_of):
    pids = pids_of()
    cpu_before, own_before, started = {k: cpu_seconds(v) for k, v in pids.items()}, time.process_time(), time.monotonic()
    booth.take()
    peak = {}

    def watch():
        # The most memory and threads each process had while the crowd listened.
        while not done.wait(1):
            for k, v in pids.items():
                rss, threads = status_field(v, "VmRSS") / 1024, status_field(v, "Threads")
                old = peak.get(k, (0, 0))
                peak[k] = (max(old[0], rss), max(old[1], threads))

    done = threading.Event()
    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    tally = asyncio.run(crowd(base, count, seconds, heart_every=60, arrive=arrive))
    done.set()
    watcher.join()
    elapsed = time.monotonic() - started
    cpu = {k: cpu_seconds(v) - cpu_before[k] for k, v in pids.items()}
    uploads = booth.take()
    ms = tally.all_ms
    pick = (lambda q: ms[min(len(ms) - 1, int(len(ms) * q))]) if ms else (lambda q: float("nan"))
    return {
        "listeners": count, "seconds": elapsed, "requests": len(ms), "rps": len(ms) / elapsed,
        "p50": statistics.median(ms) if ms else float("nan"), "p99": pick(0.99), "worst": ms[-1] if ms else 0,
        "kinds": {k: (len(v), statistics.median(v), sorted(v)[int(len(v) * 0.99)]) for k, v in tally.ms.items()},
        "errors": len(tally.errors), "error_kinds": sorted(set(tally.errors))[:6], "reconnects": tally.reconnects,
        "cpu": cpu, "peak": peak, "own_cpu": time.process_time() - own_before, "load": os.getloadavg()[0],
        "uploads": len(uploads), "upload_worst": max((u[0] for u in uploads), default=0),
        "upload_late": max((u[1] for u in uploads), default=0),
        "upload_failed": sum(1 for u in uploads if u[2] != 200),
    }


def report(label, r):
    cpu = ", ".join("%s %.0f%%" % (k, 100 * v / r["seconds"]) for k, v in r["cpu"].items())
    print("%-16s %5d listeners: %6.0f requests/s, median %6.1f ms, 99th %7.1f ms, worst %7.0f ms; "
          "%d failed, %d reconnections" % (label, r["listeners"], r["rps"], r["p50"], r["p99"], r["worst"],
                                           r["errors"], r["reconnects"]))
    print("%-16s CPU of one core: %s; this script %.0f%%; load average %.1f" % (
        "", cpu, 100 * r["own_cpu"] / r["seconds"], r["load"]))
    print("%-16s booth: %d uploads, slowest answer %.0f ms, done at most %.0f ms past due, %d failed" % (
        "", r["uploads"], r["upload_worst"], r["upload_late"], r["upload_failed"]))
    kinds = "; ".join("%s %d, %.0f/%.0f ms" % (k, n, p50, p99) for k, (n, p50, p99) in sorted(r["kinds"].items()))
    print("%-16s by kind (count, median/99th): %s" % ("", kinds))
    print("%-16s most memory and threads: %s" % ("", ", ".join(
        "%s %.0f MB, %d" % (k, mb, n) for k, (mb, n) in r["peak"].items())))
    if r["error_kinds"]:
        print("%-16s failures: %s" % ("", r["error_kinds"]))
    sys.stdout.flush()


def port_when_ready(proc, port_file, failure):
    """The port PROC writes into PORT_FILE once it listens; ends the run with FAILURE when it
    exits or takes longer than 20 s."""
    deadline = time.monotonic() + 20
    while not os.path.exists(port_file):
        if time.monotonic() > deadline or proc.poll() is not None:
            sys.exit(failure)
        time.sleep(0.05)
    with open(port_file) as f:
        return int(f.read())


def start_service(work, extra=()):
    port_file = os.path.join(work, "service-port")
    proc = subprocess.Popen([sys.executable, "-m", "service", "--quiet", "--port-file", port_file,
                             "--data", os.path.join(work, "data"), *extra],
                            stdout=subprocess.DEVNULL, cwd=ROOT)
    return proc, port_when_ready(proc, port_file, "the service did not start")


def start_front(work, service_port):
    port_file = os.path.join(work, "front-port")
    proc = subprocess.Popen([os.path.join(ROOT, "scripts", "serve-listeners.sh"), str(service_port),
                             os.path.join(work, "data"), port_file], stdout=subprocess.DEVNULL,
                            start_new_session=True)
    port = port_when_ready(proc, port_file, "the front did not start (is nginx installed?)")
    with open(os.path.join("/proc", str(proc.pid), "task", str(proc.pid), "children")) as f:
        master = int(f.read().split()[0])
    return proc, port, master


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--base", help="a running service (or front) on this computer, e.g. http://127.0.0.1:8080")
    p.add_argument("--listeners", default=None, help="how many, or a list: 200,1000,3000")
    p.add_argument("--seconds", type=float, default=60, help="how long each crowd listens")
    p.add_argument("--arrive", type=float, default=20, help="seconds over which listeners open the page")
    p.add_argument("--compare", action="store_true", help="the service alone and behind nginx, side by side")
    args = p.parse_args()
    counts = [int(n) for n in (args.listeners or ("200,1000,3000" if args.compare else "200")).split(",")]
    if not all(1 <= n <= MAX_LISTENERS for n in counts) or not 1 <= args.seconds <= MAX_SECONDS \
            or not 0 <= args.arrive < args.seconds:
        p.error("1 to %d listeners and 1 to %d seconds" % (MAX_LISTENERS, MAX_SECONDS))
    if args.base and urllib.parse.urlsplit(args.base).hostname not in ("127.0.0.1", "localhost"):
        p.error("--base must be on this computer (127.0.0.1)")
    if args.base and args.compare:
        p.error("--compare starts its own service and front")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # a socket per listener, and the service's
    if hard < max(counts) * 2 + 200:
        print("only %d files may be open: fewer listeners than asked will get through" % hard)

    work = tempfile.mkdtemp(prefix="listener-load-")
    procs = []
    try:
        print("machine: %d cores, load average %.1f at the start (other work on it counts too)" % (
            os.cpu_count(), os.getloadavg()[0]))
        if args.base:
            base = args.base.rstrip("/")
            runs = [("given service", base, lambda: {})]
        else:
            service, port = start_service(work, ["--proxy", "127.0.0.1"] if args.compare else [])
            procs.append(service)
            base = "http://127.0.0.1:%d" % port
            runs = [("service alone", base, lambda: {"service": [service.pid]})]
            if args.compare:
                front, front_port, master = start_front(work, port)
                procs.append(front)
                runs.append(("nginx in front", "http://127.0.0.1:%d" % front_port,
                             lambda: {"service": [service.pid], "nginx": nginx_pids(master)}))
        # The booth sends to the service itself (through a front, its calls would reach the same).
        booth_port = urllib.parse.urlsplit(runs[0][1]).port if args.base else port
        booth = Booth(booth_port, len(counts) * len(runs) * (args.seconds + 30) + 60)
        try:
            for count in counts:
                for label, run_base, pids_of in runs:
                    report(label, measure(run_base, count, args.seconds, args.arrive, booth, pids_of))
                    time.sleep(5)  # the crowd's connections go before the next one comes
                print()
        finally:
            booth.stop()
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(30)
                except subprocess.TimeoutExpired:
                    proc.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
