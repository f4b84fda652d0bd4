"""A live broadcast whose booth stops sending without stopping (it died, was closed, or lost
its connection): listeners are told it paused, it goes on when segments come again, and
after a long silence it counts as ended for them while its booth may still finish it."""

import time
import unittest

from .support import Service, TWO_CHURCHES, make_segments

PAUSE, GONE = 1.5, 4.0


def wait_until(check, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


class SilentBooth(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = Service(*TWO_CHURCHES, "--pause-after", str(PAUSE), "--gone-after", str(GONE))
        cls.segments, _ = make_segments(20)

    @classmethod
    def tearDownClass(cls):
        errors = cls.svc.stderr()
        code = cls.svc.stop()
        cls.svc.close()
        if "Traceback" in errors or code != 0:
            raise AssertionError("the service failed (exit %s):\n%s" % (code, errors[-3000:]))

    def status(self):
        a = self.svc.call("GET", "/api/listen/demo")
        self.assertEqual(a.status, 200, a)
        return a.json

    def public_ids(self):
        return [r["id"] for r in self.svc.call("GET", "/api/listen/demo/recordings").json["recordings"]]

    def live_playlist(self):
        return self.svc.call("GET", "/live/demo.m3u8?listener=silence").body.decode()

    def test_pause_resume_long_silence_and_a_late_stop(self):
        session = self.svc.start_broadcast("Quiet booth")
        # A player is told to start once two segments are there.
        for seq in range(2):
            self.assertFalse(self.status()["ready"])
            self.assertEqual(self.svc.upload(session, seq, self.segments[seq]).status, 200)
        first = self.status()
        self.assertEqual((first["live"], first["paused"], first["id"], first["ready"]), (True, False, session, True))

        # Silence past the pause: still live, told as paused; the playlist stays open.
        self.assertTrue(wait_until(lambda: self.status().get("paused")), self.status())
        self.assertTrue(self.status()["live"])
        self.assertNotIn("#EXT-X-ENDLIST", self.live_playlist())
        self.assertNotIn(session, self.public_ids())

        # The booth catches up: the pause is over at once.
        self.assertEqual(self.svc.upload(session, 2, self.segments[2]).status, 200)
        self.assertEqual((self.status()["live"], self.status()["paused"]), (True, False))

        # A long silence: ended for listeners, its replay listed, players get the end.
        self.assertTrue(wait_until(lambda: not self.status()["live"]), self.status())
        self.assertIn(session, self.public_ids())
        self.assertIn("#EXT-X-ENDLIST", self.live_playlist())
        replay = self.svc.call("GET", "/replay/demo/%s.m3u8" % session).body.decode()
        self.assertIn("#EXT-X-ENDLIST", replay)
        a = self.svc.call("POST", "/api/listen/demo/heart", {"listener": "late-heart"})
        self.assertEqual(a.status, 409, a)

        # For its booth it was never ended: a late segment is taken (and listeners hear
        # it again live), and the stop works as ever.
        self.assertEqual(self.svc.upload(session, 3, self.segments[3]).status, 200)
        self.assertEqual((self.status()["live"], self.status()["paused"]), (True, False))
        self.assertEqual(self.svc.stop_broadcast(session).status, 200)
        self.assertFalse(self.status()["live"])
        self.assertIn(session, self.public_ids())


if __name__ == "__main__":
    unittest.main()
