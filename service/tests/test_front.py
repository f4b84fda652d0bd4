"""The listeners' front: nginx (scripts/serve-listeners.sh) before a running service hands
out the broadcast's playlists and segments from the service's public files, with their
cache headers, and passes every other call on with the caller's own address."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from .support import DEMO_CODE, ROOT, Service, TWO_CHURCHES, decode, make_segments

SCRIPT = os.path.join(ROOT, "scripts", "serve-listeners.sh")
SEGMENT_CACHE = "public, max-age=31536000, immutable"
LIVE_CACHE = "public, max-age=1"
REPLAY_CACHE = "public, max-age=60"


class Front(Service):
    """Calls to the front, as support.Service makes them to the service."""

    def __init__(self, port):  # noqa: no process of its own here
        self.port = port


class ListenersFront(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = Service(*TWO_CHURCHES, "--proxy", "127.0.0.1")
        cls.tmp = tempfile.mkdtemp(prefix="front-test-")
        port_file = os.path.join(cls.tmp, "port")
        cls.script_out = open(os.path.join(cls.tmp, "out.txt"), "wb")
        cls.script = subprocess.Popen([SCRIPT, str(cls.svc.port), cls.svc.data, port_file],
                                      stdout=cls.script_out, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            if cls.script.poll() is not None or time.monotonic() > deadline:
                cls.tearDownClass()
                raise RuntimeError("the front did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            cls.front = Front(int(f.read()))
        cls.segments, adts = make_segments(20)
        cls.reference = decode(adts)

    @classmethod
    def tearDownClass(cls):
        if cls.script.poll() is None:
            cls.script.send_signal(signal.SIGTERM)
            cls.script.wait(20)
        cls.script_out.close()
        errors = cls.svc.stderr()
        code = cls.svc.stop()
        cls.svc.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)
        if "Traceback" in errors or code != 0:
            raise AssertionError("the service failed (exit %s):\n%s" % (code, errors[-3000:]))

    def test_a_broadcast_through_the_front(self):
        session = self.svc.start_broadcast("Through the front")
        # Nothing sent yet: the live playlist is there, without segments.
        live = self.front.call("GET", "/live/demo.m3u8")
        self.assertEqual((live.status, live.headers["Cache-Control"]), (200, LIVE_CACHE))
        self.assertNotIn("/seg/", live.body.decode())

        for seq, segment in enumerate(self.segments):
            # The booth's uploads pass through the front like any call.
            self.assertEqual(self.front.upload(session, seq, segment).status, 200)
            live = self.front.call("GET", "/live/demo.m3u8")
            self.assertEqual(live.body, self.svc.call("GET", "/live/demo.m3u8").body,
                             "the front's playlist is the service's, at once")
        self.assertEqual(live.headers["Content-Type"], "application/vnd.apple.mpegurl")
        self.assertEqual(live.headers["Access-Control-Allow-Origin"], "*")
        self.assertIn("nginx", live.headers["Server"], "handed out by the front, not the service")

        paths = [line for line in live.body.decode().splitlines() if line.startswith("/seg/")]
        self.assertEqual(len(paths), len(self.segments))
        for path, (data, _) in zip(paths, self.segments):
            got = self.front.call("GET", path)
            self.assertEqual((got.status, got.headers["Content-Type"], got.headers["Cache-Control"], got.body),
                             (200, "audio/aac", SEGMENT_CACHE, data))
        part = self.front.call("GET", paths[0], headers={"Range": "bytes=10-19"})
        self.assertEqual((part.status, part.body), (206, self.segments[0][0][10:20]))

        # FFmpeg, a listener, plays the live broadcast through the front.
        self.assertEqual(self.svc.stop_broadcast(session).status, 200)
        replay = self.front.call("GET", "/replay/demo/%s.m3u8" % session)
        self.assertEqual((replay.status, replay.headers["Cache-Control"]), (200, REPLAY_CACHE))
        self.assertEqual(replay.body, self.svc.call("GET", "/replay/demo/%s.m3u8" % session).body)
        self.assertIn(b"#EXT-X-ENDLIST", replay.body)
        self.assertIn(b"#EXT-X-ENDLIST", self.front.call("GET", "/live/demo.m3u8").body)
        played = decode(self.front.url("/replay/demo/%s.m3u8" % session))
        self.assertTrue(played == self.reference, "FFmpeg hears exactly the uploaded audio through the front")

        # A removed service is gone from the front too: the service answers its addresses again.
        removed = self.svc.booth("POST", "/api/booth/demo/recording", {"id": session, "remove": True})
        self.assertEqual(removed.status, 200)
        for path in ("/replay/demo/%s.m3u8" % session, paths[0]):
            gone = self.front.call("GET", path)
            self.assertEqual((gone.status, gone.headers["Content-Type"]), (404, "application/json; charset=utf-8"))
            self.assertNotIn("immutable", gone.headers.get("Cache-Control", ""))

    def test_calls_pass_to_the_service_with_the_callers_address(self):
        session = self.svc.start_broadcast("Calls", slug="grace", code="GRACE7")
        self.addCleanup(self.svc.stop_broadcast, session, slug="grace", code="GRACE7")
        self.assertEqual(self.svc.upload(session, 0, self.segments[0], slug="grace", code="GRACE7").status, 200)
        self.svc.booth("POST", "/api/booth/grace/settings", {"chatOn": True}, code="GRACE7")

        login = self.front.call("POST", "/api/booth/login", code=DEMO_CODE, ctype="application/json")
        self.assertEqual((login.status, login.json["church"]["slug"]), (200, "demo"))
        self.assertEqual(self.front.call("POST", "/api/booth/login", code="WRONG99", ctype="application/json").status,
                         403)

        # A listener's page that plays the broadcast counts, though its playlist came from the front.
        status = self.front.call("GET", "/api/listen/grace?listener=front-1&playing=1", source="127.3.0.1")
        self.assertEqual((status.status, status.json["live"], status.json["listeners"]), (200, True, 1))
        self.assertEqual(status.headers["Cache-Control"], "no-store")
        self.assertEqual(self.front.call("GET", "/api/listen/grace?listener=front-2", source="127.3.0.2")
                         .json["listeners"], 1, "a page that does not play is not a listener")

        sent = self.front.call("POST", "/api/listen/grace/chat", {"name": "Ann", "text": "Hello", "listener": "front-1"},
                               source="127.3.0.1")
        self.assertEqual(sent.status, 200)
        entries = [e for e in self.svc.log_entries() if e["path"] == "/api/listen/grace/chat"]
        self.assertEqual(entries[-1]["peer"], "127.3.0.1", "the service sees the caller's address, not the front's")

        # Each address keeps its own chat budget: ten messages a minute.
        statuses = [self.front.call("POST", "/api/listen/grace/chat",
                                    {"name": "Bo", "text": "m%d" % i, "listener": "front-%d" % (10 + i)},
                                    source="127.3.0.9").status for i in range(11)]
        self.assertEqual(statuses, [200] * 10 + [429])
        other = self.front.call("POST", "/api/listen/grace/chat", {"name": "Cy", "text": "Hi", "listener": "front-99"},
                                source="127.3.0.10")
        self.assertEqual(other.status, 200, "another listener is not slowed by the first")

        # The page's other polls are the same for every listener: the front shares one answer
        # among the callers of the same second, and the browser is still told not to keep it.
        for path in ("/api/listen/grace", "/api/listen/grace/chat?after=0"):
            before = len([e for e in self.svc.log_entries() if e["path"] == path])
            started = time.monotonic()
            answers = [self.front.call("GET", path, source="127.3.1.%d" % i) for i in range(1, 21)]
            seconds = time.monotonic() - started
            asked = len([e for e in self.svc.log_entries() if e["path"] == path]) - before
            self.assertEqual({(a.status, a.headers["Cache-Control"]) for a in answers}, {(200, "no-store")})
            self.assertLessEqual(asked, int(seconds) + 2, "20 polls in %.1f s reached the service %d times"
                                 % (seconds, asked))
        self.assertIn("Ann", self.front.call("GET", "/api/listen/grace/chat?after=0").body.decode())

        # The admin path is this computer's own; through the front it does not exist.
        admin = self.front.admin_call("GET", "/state")
        self.assertEqual(admin.status, 404)
        self.assertNotIn(b"churches", admin.body)

    def test_only_the_front_names_callers_and_its_pages_name_its_own_address(self):
        # Another program on the front's computer is not the front: the address it names is not
        # taken, so it cannot spend other listeners' budgets or hide behind them.
        self.assertEqual(self.svc.call("GET", "/api/listen/demo?x=named", headers={"X-Real-IP": "127.9.9.9"}).status,
                         200)
        entries = [e for e in self.svc.log_entries() if e["path"] == "/api/listen/demo?x=named"]
        self.assertEqual(entries[-1]["peer"], "127.0.0.1")
        # A page fetched through the front with another site's name in "Host" is the same page
        # every listener gets, naming the front's own address in its link preview.
        own = "http://127.0.0.1:%d/web/logo.png" % self.front.port
        for host in ("evil.example", None):
            with self.subTest(host=host):
                a = self.front.call("GET", "/c/demo", headers={"Host": host} if host else {})
                self.assertEqual(a.status, 200)
                self.assertNotIn(b"evil.example", a.body)
                self.assertIn(own.encode(), a.body)


if __name__ == "__main__":
    unittest.main()
