"""Whoever shares the booth's address or network cannot hold the broadcast back, and a
crowd at the door costs the service little: slow bodies hold no turn and no thread, heads
are short, and only the church's right code goes past the listeners' queue."""

import threading
import time
import unittest

from .support import DEMO_CODE, make_segments
from .test_door import Fresh, connect_from, enough_files, read_reply, resident_mb

from .. import door, turns


def threads_of(pid):
    with open("/proc/%d/status" % pid) as f:
        return int([line for line in f if line.startswith("Threads:")][0].split()[1])


class Neighbours(Fresh):
    BOOTH = "127.7.0.1"  # the booth computer, which others on it (or behind its router) share

    def setUp(self):
        super().setUp()
        self.segments, _ = make_segments(13)
        self.session = self.svc.start_broadcast()
        self.sockets = []
        self.addCleanup(lambda: [s.close() for s in self.sockets])

    def booth_upload(self, seq):
        """One segment from the booth's address: (status, seconds it took)."""
        started = time.monotonic()
        a = self.svc.upload(self.session, seq, self.segments[seq % 2], source=self.BOOTH, timeout=60)
        return a.status, time.monotonic() - started

    def slow_bodies(self, count, path, address, length=1000):
        """COUNT connections from ADDRESS that send a head and a little of its body, then stall."""
        head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                "Content-Length: %d\r\n\r\n{\"" % (path, length)).encode()
        opened = []
        for _ in range(count):
            s = connect_from(address, self.svc.port, timeout=30)
            s.sendall(head)
            opened.append(s)
        self.sockets += opened
        time.sleep(0.5)  # the service has them all
        return opened

    def test_wrong_codes_from_the_booths_address_never_hold_its_segments_back(self):
        for i in range(8):
            a = self.svc.call("POST", "/api/booth/login", code="GUESS%d" % i, ctype="application/json",
                              source=self.BOOTH)
            self.assertIn(a.status, (403, 429))
        # The address is waiting now: a sign-in is held back, even with the right code...
        self.assertEqual(self.svc.call("POST", "/api/booth/login", code=DEMO_CODE, ctype="application/json",
                                       source=self.BOOTH).status, 429)
        # ...but the live broadcast's segments, which name its session, go in.
        for seq in range(3):
            self.assertEqual(self.booth_upload(seq)[0], 200)

    def test_a_full_address_makes_room_for_the_booth(self):
        # Its whole share of connections, each trickling a sign-in's body it never finishes.
        self.slow_bodies(door.MAX_PER_PEER, "/api/booth/login", self.BOOTH)
        status, seconds = self.booth_upload(0)
        self.assertEqual(status, 200)
        self.assertLess(seconds, 1)

    def test_an_address_whose_every_connection_is_answered_still_lets_the_booth_in(self):
        held = [connect_from(self.BOOTH, self.svc.port, timeout=30) for _ in range(door.MAX_PER_PEER)]
        self.sockets += held
        self.hold(held, "/api/booth/demo/recordings", 8000, b"x-booth-code: DEMO2024\r\n")
        status, seconds = self.booth_upload(0)
        self.assertEqual(status, 200)
        self.assertLess(seconds, 1)
        # A stranger's call from there is still told to wait.
        with connect_from(self.BOOTH, self.svc.port) as s:
            self.assertEqual(self.get(s, "/api/listen/demo")[0], 503)
        for s in held:
            self.assertEqual(read_reply(s)[0], 200)

    def test_slow_bodies_hold_no_listeners_turn(self):
        self.slow_bodies(2 * turns.LISTENER_TURNS, "/api/listen/demo/chat", "127.7.1.1")
        started = time.monotonic()
        a = self.svc.call("GET", "/api/listen/demo", source="127.7.1.2", timeout=30)
        self.assertEqual(a.status, 200, a)
        self.assertLess(time.monotonic() - started, 1)

    def test_calls_without_the_right_code_wait_their_turn(self):
        held = [connect_from("127.7.2.%d" % (i + 1), self.svc.port, timeout=30) for i in range(turns.LISTENER_TURNS)]
        self.sockets += held
        self.hold(held, "/api/listen/demo/recordings", 6000)
        for code in (None, "WRONG99"):
            with self.subTest(code=code), connect_from("127.7.3.1", self.svc.port, timeout=30) as s:
                started = time.monotonic()
                s.sendall(b"GET /api/booth/demo/recordings HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          + (b"x-booth-code: %s\r\n" % code.encode() if code else b"") + b"\r\n")
                status, _ = read_reply(s)
                self.assertEqual(status, 503, "it waited for a listener's turn like any stranger")
                self.assertGreaterEqual(time.monotonic() - started, turns.TURN_WAIT_SECONDS - 0.1)
        for s in held:
            self.assertEqual(read_reply(s)[0], 200)

    def test_every_request_head_is_short(self):
        before = resident_mb(self.svc.proc.pid)
        line = b"X-Pad: " + b"p" * 60000 + b"\r\n"
        cut = []
        for i in range(40):
            s = connect_from("127.7.4.%d" % (1 + i), self.svc.port, timeout=30)
            self.sockets.append(s)
            # A first request as any listener sends, then a second head that never ends.
            self.assertEqual(self.get(s, "/api/listen/demo")[0], 200)
            s.sendall(b"GET /api/listen/demo HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            try:
                for _ in range(90):
                    s.sendall(line)
            except OSError:
                pass
            cut.append(s)
        time.sleep(1)
        self.assertLess(resident_mb(self.svc.proc.pid) - before, 40)
        for s in cut:
            try:
                status, _ = read_reply(s)
                ended = s.recv(1) == b""
            except OSError:
                status, ended = None, True
            self.assertIn(status, (400, 431, None))
            self.assertTrue(ended, "a head past the limit ends its connection")
        self.assertEqual(self.svc.call("GET", "/api/listen/demo").status, 200)

    def test_a_crowd_of_slow_sign_ins_costs_no_threads_and_its_leaving_no_pause(self):
        if not enough_files(1200):
            self.skipTest("cannot open 1200 files")
        crowd = []
        for i in range(16):
            crowd += self.slow_bodies(60, "/api/booth/login", "127.7.5.%d" % (1 + i))
        self.assertLess(threads_of(self.svc.proc.pid), 40, "a thread per connection")
        status, seconds = self.booth_upload(0)
        self.assertEqual(status, 200)
        took = [seconds]
        closer = threading.Thread(target=lambda: [s.close() for s in crowd])
        closer.start()
        for seq in (1, 2, 3):
            status, seconds = self.booth_upload(seq)
            self.assertEqual(status, 200)
            took.append(seconds)
        closer.join()
        self.assertLess(max(took), 1, "uploads while the crowd left took %s s" % took)


if __name__ == "__main__":
    unittest.main()
