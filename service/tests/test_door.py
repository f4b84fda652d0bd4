"""A crowd at the door does not stop the service: connection limits in all and per
address, time-outs for idle connections and unfinished request heads, bodies read only
when their sender may send them, and files sent block by block."""

import json
import os
import re
import resource
import selectors
import socket
import subprocess
import threading
import time
import unittest

from .support import FEEDER, ROOT, Service, TWO_CHURCHES, make_segments

from .. import door, turns

MiB = 1024 * 1024
SEGMENT_MS = 6016


class Clock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


class DoorRules(unittest.TestCase):
    """The door's arithmetic on real socket pairs and a clock the test moves."""

    def setUp(self):
        self.clock = Clock()
        self.door = door.Door(total=4, per_peer=2, idle=15, head=10, clock=self.clock)
        self.pairs = []

    def tearDown(self):
        for a, b in self.pairs:
            a.close()
            b.close()

    def conn(self):
        pair = socket.socketpair()
        self.pairs.append(pair)
        return pair

    @staticmethod
    def dropped(pair):
        pair[1].settimeout(0)
        try:
            return pair[1].recv(1) == b""
        except BlockingIOError:
            return False

    def test_per_address_and_total_limits(self):
        a1, a2 = self.conn(), self.conn()
        self.assertTrue(self.door.enter(a1[0], "A"))
        self.clock.now += 1
        self.assertTrue(self.door.enter(a2[0], "A"))
        self.assertEqual(self.door.counts()["open"], 2)
        self.assertFalse(self.dropped(a1) or self.dropped(a2), "up to the limit nobody is dropped")
        # A third from A takes the place of A's longest-waiting one.
        a3 = self.conn()
        self.assertTrue(self.door.enter(a3[0], "A"))
        self.assertTrue(self.dropped(a1))
        self.assertFalse(self.dropped(a2))
        # When all of A's connections are being answered, A's newcomer is turned away...
        self.door.busy(a2[0])
        self.door.busy(a3[0])
        self.assertFalse(self.door.enter(self.conn()[0], "A"))
        # ...and other addresses still come in, up to the total of 4.
        b1, b2 = self.conn(), self.conn()
        self.assertTrue(self.door.enter(b1[0], "B"))
        self.clock.now += 1
        self.assertTrue(self.door.enter(b2[0], "B"))
        self.assertEqual(self.door.counts(), {"open": 4, "waiting": 2, "peers": 2})
        # Full: a newcomer from C takes the longest-waiting place in the whole house (B's first).
        c1 = self.conn()
        self.assertTrue(self.door.enter(c1[0], "C"))
        self.assertTrue(self.dropped(b1))
        self.assertFalse(self.dropped(b2) or self.dropped(a2) or self.dropped(a3))
        # Everyone busy: turned away. A connection that leaves makes room again.
        self.door.busy(b2[0])
        self.door.busy(c1[0])
        self.assertFalse(self.door.enter(self.conn()[0], "D"))
        self.door.leave(a2[0])
        self.assertTrue(self.door.enter(self.conn()[0], "D"))
        self.assertEqual(self.door.take_tallies(), (2, 2))

    def test_idle_and_head_time_outs(self):
        idle, head, answered = self.conn(), self.conn(), self.conn()
        for pair in (idle, head, answered):
            self.assertTrue(self.door.enter(pair[0], "A" if pair is not answered else "B"))
        self.door.head_started(head[0])
        self.door.busy(answered[0])
        cases = [  # (seconds on, idle dropped, head dropped)
            (9.9, False, False),
            (0.2, False, True),   # 10.1 s into its head
            (4.8, False, True),   # 14.9 s idle
            (0.2, True, True),    # 15.1 s idle
        ]
        for seconds, idle_gone, head_gone in cases:
            self.clock.now += seconds
            self.door.sweep()
            with self.subTest(at=self.clock.now - 1000):
                self.assertEqual((self.dropped(idle), self.dropped(head)), (idle_gone, head_gone))
        self.assertFalse(self.dropped(answered), "a connection being answered is never timed out")
        # Back to waiting after its answer, it has its full idle time again.
        self.door.waiting(answered[0])
        self.clock.now += 14
        self.assertEqual(self.door.sweep(), 0)
        self.clock.now += 2
        self.assertEqual(self.door.sweep(), 1)
        self.assertTrue(self.dropped(answered))


def peak_memory_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        text = f.read()
    return int(re.search(r"VmHWM:\s+(\d+) kB", text).group(1)) / 1024


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        text = f.read()
    return int(re.search(r"VmRSS:\s+(\d+) kB", text).group(1)) / 1024


def enough_files(n):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < n:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(n, hard), hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0] >= n


def connect_from(address, port, timeout=10):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.bind((address, 0))
    s.connect(("127.0.0.1", port))
    return s


def read_reply(s):
    """One whole reply from S: (status, body), or (None, what came) when it closed first."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            return None, data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
    while len(body) < length:
        chunk = s.recv(65536)
        if not chunk:
            return None, data
        body += chunk
    return int(head.split()[1]), body


def closed_now(s):
    """True when S's end has already arrived (no waiting)."""
    timeout = s.gettimeout()
    s.settimeout(0)
    try:
        return s.recv(1) == b""
    except BlockingIOError:
        return False
    finally:
        s.settimeout(timeout)


class Fresh(unittest.TestCase):
    """A service of its own per test, so that its peak memory is the test's."""

    def setUp(self):
        self.svc = Service(*TWO_CHURCHES)
        self.addCleanup(self.svc.close)

    def get(self, s, path):
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
        return read_reply(s)

    def hold(self, sockets, path, ms, headers=b""):
        """Each of SOCKETS asks for PATH, which the service is made to answer MS late; returns
        once the service is working on every one of them."""
        self.svc.admin("POST", "/faults", {"path": path, "delayMs": ms, "count": len(sockets)})
        for s in sockets:
            s.sendall(b"GET " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + b"\r\n")
        deadline = time.monotonic() + 60
        while len([e for e in self.svc.log_entries() if e["path"] == path]) < len(sockets):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)


class Crowd(Fresh):
    CONNECTIONS = 3000
    ADDRESSES = 30  # 127.0.1.1 ... : the crowd comes from many computers, the booth from its own
    CROWD_SECONDS = 28  # crowds come and go for this long, one after another
    MEMORY_MB = 100  # the service's peak, in all

    def open_crowd(self):
        """The crowd connects all at once (no one waits for the one before), and each sends
        the start of a request head; those the door turns away or drops are let go."""
        crowd, half = [], b"GET /live/demo.m3u8 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: crowd"
        with selectors.DefaultSelector() as sel:
            for i in range(self.CONNECTIONS):
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setblocking(False)
                s.bind(("127.0.1.%d" % (1 + i % self.ADDRESSES), 0))
                s.connect_ex(("127.0.0.1", self.svc.port))
                sel.register(s, selectors.EVENT_WRITE)
                crowd.append(s)
            deadline = time.monotonic() + 20
            while sel.get_map() and time.monotonic() < deadline:
                for key, _ in sel.select(0.5):
                    sel.unregister(key.fileobj)
                    try:
                        if key.fileobj.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                            key.fileobj.send(half)
                    except OSError:
                        pass
        return crowd

    def test_a_crowd_opening_and_dropping_connections_does_not_stop_the_broadcast(self):
        if not enough_files(self.CONNECTIONS + 200):
            self.skipTest("cannot open %d files" % self.CONNECTIONS)
        feeder = subprocess.Popen([*FEEDER, "--port", str(self.svc.port), "--prefill", "1", "--seconds", "40"],
                                  stdout=subprocess.PIPE, text=True, cwd=ROOT)
        self.addCleanup(feeder.kill)
        lines = [json.loads(feeder.stdout.readline()) for _ in range(2)]  # the session, the first segment
        answered = []
        until = time.monotonic() + self.CROWD_SECONDS
        while time.monotonic() < until:
            crowd = self.open_crowd()
            # While the crowd stands at the door, a listener still gets the live playlist.
            with connect_from("127.0.0.3", self.svc.port, timeout=30) as s:
                answered.append(self.get(s, "/api/listen/demo")[0])
            time.sleep(1)
            for s in crowd:
                s.close()
        lines += [json.loads(line) for line in feeder.stdout]
        self.assertEqual(feeder.wait(30), 0)
        self.assertEqual(set(answered), {200})

        uploads = [line for line in lines if "seq" in line]
        self.assertGreaterEqual(len(uploads), 5)
        self.assertEqual({u["status"] for u in uploads}, {200})
        start = uploads[0]["uploadedAt"]
        late = [(u["seq"], u["uploadedAt"] - start - u["seq"] * SEGMENT_MS) for u in uploads]
        self.assertLess(max(ms for _, ms in late), SEGMENT_MS, "segments late by (seq, ms): %s" % late)
        self.assertLess(peak_memory_mb(self.svc.proc.pid), self.MEMORY_MB)
        self.assertNotIn("Traceback", self.svc.stderr())


class PerAddress(Fresh):
    def test_one_address_gets_at_most_its_share(self):
        svc = self.svc
        # Up to the limit, every connection is kept and answered.
        mine = [connect_from("127.0.2.1", svc.port) for _ in range(door.MAX_PER_PEER)]
        everyone = list(mine)
        self.addCleanup(lambda: [s.close() for s in everyone])
        for s in mine:
            self.assertEqual(self.get(s, "/api/listen/demo")[0], 200)
        # One more from the same address: the one that waited longest makes room.
        extra = connect_from("127.0.2.1", svc.port)
        mine.append(extra)
        everyone.append(extra)
        self.assertEqual(self.get(extra, "/api/listen/demo")[0], 200)
        # The door closed it before it read the newcomer's request, so its end is already here.
        closed = [s for s in mine[:-1] if closed_now(s)]
        self.assertEqual(len(closed), 1, "one waiting connection made room")
        mine = [s for s in mine if s not in closed]
        for s in mine:
            self.assertEqual(self.get(s, "/api/listen/demo")[0], 200)

        # When all of an address's connections are being answered, its next one is told to wait.
        # (Booth calls: they are worked on at once, where listeners' calls would take turns.)
        held = mine
        self.hold(held, "/api/booth/demo/recordings", 8000, b"x-booth-code: DEMO2024\r\n")
        with connect_from("127.0.2.1", svc.port) as turned:
            status, body = self.get(turned, "/api/listen/demo")
            self.assertEqual(status, 503, body)
            self.assertTrue(json.loads(body)["error"])
        with connect_from("127.0.2.2", svc.port) as other:
            self.assertEqual(self.get(other, "/api/listen/demo")[0], 200, "another address is served")
        for s in held:
            self.assertEqual(read_reply(s)[0], 200)


class ListenerTurns(Fresh):
    def test_listeners_take_turns_and_the_booth_never_waits(self):
        svc = self.svc
        # Every listener's turn taken by a call the service is slow to answer.
        held = [connect_from("127.0.3.%d" % (i + 1), svc.port, timeout=30) for i in range(turns.LISTENER_TURNS)]
        self.addCleanup(lambda: [s.close() for s in held])
        self.hold(held, "/api/listen/demo/recordings", 6000)

        # The booth is answered at once.
        with connect_from("127.0.0.1", svc.port) as booth:
            since = time.monotonic()
            booth.sendall(b"GET /api/booth/demo/recordings HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          b"x-booth-code: DEMO2024\r\n\r\n")
            self.assertEqual(read_reply(booth)[0], 200)
            self.assertLess(time.monotonic() - since, turns.TURN_WAIT_SECONDS / 2)

        # Another listener waits for a turn, and is told the service is busy when none comes.
        with connect_from("127.0.3.200", svc.port) as late:
            since = time.monotonic()
            late.sendall(b"GET /api/listen/demo HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            late.settimeout(30)
            data = late.recv(65536)
            waited = time.monotonic() - since
            self.assertRegex(data, rb"^HTTP/1.1 503 ")
            self.assertIn(b"Retry-After: 5", data)
            self.assertGreaterEqual(waited, turns.TURN_WAIT_SECONDS - 0.1)
            # Its connection stays open for the next try (it sent no body).
            self.assertFalse(closed_now(late))

        # The slow calls end, their turns come free, and listeners are answered again.
        for s in held:
            self.assertEqual(read_reply(s)[0], 200)
        with connect_from("127.0.3.201", svc.port) as next_one:
            self.assertEqual(self.get(next_one, "/api/listen/demo")[0], 200)


class TimeOuts(Fresh):
    def test_idle_connections_and_slow_heads_are_closed(self):
        results = {}

        def idle():
            with connect_from("127.0.0.1", self.svc.port, timeout=60) as s:
                self.assertEqual(self.get(s, "/api/listen/demo")[0], 200)
                time.sleep(door.IDLE_SECONDS / 3)
                results["kept"] = self.get(s, "/api/listen/demo")[0]  # a while idle is fine
                since = time.monotonic()
                results["idle"] = (s.recv(1), time.monotonic() - since)

        def slow_head():
            with connect_from("127.0.0.1", self.svc.port, timeout=60) as s:
                since = time.monotonic()
                try:
                    for byte in b"GET /api/listen/demo HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + b"x" * 100:
                        s.send(bytes([byte]))
                        time.sleep(0.5)
                    results["head"] = (b"sent", 0)
                except OSError:
                    results["head"] = (b"", time.monotonic() - since)

        threads = [threading.Thread(target=idle), threading.Thread(target=slow_head)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        self.assertEqual(results["kept"], 200)
        data, seconds = results["idle"]
        self.assertEqual(data, b"")
        self.assertGreaterEqual(seconds, door.IDLE_SECONDS - 0.5)
        data, seconds = results["head"]
        self.assertEqual(data, b"", "a head sent a byte at a time is cut off")
        self.assertGreaterEqual(seconds, door.HEAD_SECONDS - 0.5)


class Bodies(Fresh):
    BOUND_MB = 100  # growth of the service's peak memory

    def test_large_bodies_are_refused_unread_without_the_code(self):
        svc = self.svc
        session = svc.start_broadcast()
        before = resident_mb(svc.proc.pid)
        head = ("PUT /api/booth/demo/seg?session=%s&seq=0&dur=6.016 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Content-Type: audio/aac\r\nContent-Length: %d\r\n%s\r\n")
        statuses = []
        open_ones = []
        for i in range(40):
            code = "" if i % 2 else "x-booth-code: WRONG99\r\n"
            s = connect_from("127.0.3.%d" % (1 + i), svc.port, timeout=5)
            open_ones.append(s)
            s.sendall((head % (session, 16 * MiB, code)).encode())
            try:
                for _ in range(15):
                    s.sendall(bytes(MiB))  # unfinished: one MiB short
            except OSError:
                pass
            try:
                statuses.append(read_reply(s)[0])
            except OSError:
                statuses.append(None)
        self.addCleanup(lambda: [s.close() for s in open_ones])
        self.assertEqual(set(statuses), {401, 403}, statuses)
        self.assertLess(peak_memory_mb(svc.proc.pid) - before, self.BOUND_MB)
        # The booth, with its code, still sends large bodies.
        segments, _ = make_segments(7)
        self.assertEqual(svc.upload(session, 0, segments[0]).status, 200)
        a = svc.booth("POST", "/api/booth/demo/file?title=Big", b"\xff\xfb" + bytes(16 * MiB - 2), ctype="audio/mpeg")
        self.assertEqual(a.status, 200)
        # Listeners' calls take small bodies only: 64 KiB, not a byte more.
        body = b'{"listener": "abc", "pad": "%s"}'
        pad = 64 * 1024 - len(body % b"")
        self.assertEqual(svc.call("POST", "/api/listen/demo/heart", body % (b"x" * pad),
                                  ctype="application/json").status, 200)
        self.assertEqual(svc.call("POST", "/api/listen/demo/heart", body % (b"x" * (pad + 1)),
                                  ctype="application/json").status, 413)

    def test_slow_downloads_are_sent_block_by_block(self):
        svc = self.svc
        data = os.urandom(15 * MiB)
        rec = svc.booth("POST", "/api/booth/demo/file?title=Long", b"\xff\xfb" + data, ctype="audio/mpeg").json
        path = "/file/demo/%s" % rec["recording"]["id"]
        before = resident_mb(svc.proc.pid)
        slow = []
        for i in range(20):
            s = connect_from("127.0.4.%d" % (1 + i), svc.port, timeout=30)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            ranged = "Range: bytes=%d-\r\n" % (i * 1000) if i % 2 else ""
            s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % (path, ranged)).encode())
            s.recv(100)  # the reply has begun; the rest is not read for now
            slow.append(s)
        self.addCleanup(lambda: [s.close() for s in slow])
        time.sleep(1)
        self.assertLess(peak_memory_mb(svc.proc.pid) - before, self.BOUND_MB)
        # Each is still whole when read in the end, a range included.
        for i in (0, 1):
            with connect_from("127.0.4.%d" % (100 + i), svc.port, timeout=30) as s:
                ranged = "Range: bytes=%d-\r\n" % 7777 if i else ""
                s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % (path, ranged)).encode())
                status, got = read_reply(s)
                self.assertEqual((status, got), (206, (b"\xff\xfb" + data)[7777:]) if i else (200, b"\xff\xfb" + data))


class OneWrite(Fresh):
    def test_each_reply_arrives_in_one_piece(self):
        # A reply written in two pieces may wait for the client's acknowledgement between
        # them; written at once, its head and body arrive together.
        with connect_from("127.0.0.1", self.svc.port) as s:
            for path in ["/api/listen/demo", "/api/listen/demo/chat?after=0", "/live/demo.m3u8"] * 7:
                s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
                first = s.recv(65536)
                head, _, body = first.partition(b"\r\n\r\n")
                length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
                self.assertEqual(len(body), length, "the first read of %s held only %r" % (path, first[:80]))


if __name__ == "__main__":
    unittest.main()
