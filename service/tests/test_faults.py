"""Fault injection, the request log and the admin path's loopback rule."""

import hashlib
import http.client
import json
import os
import shutil
import socket
import subprocess
import time
import unittest
import urllib.parse

from .support import DEMO_CODE, OTHER_CODE, Service, ServiceTest, TWO_CHURCHES, make_segments, tree
from ..faults import is_loopback


class Faults(ServiceTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.segments, _ = make_segments(7)

    def setUp(self):
        self.session = self.svc.start_broadcast("Faulty line")
        self.svc.admin("POST", "/reset")

    def tearDown(self):
        self.svc.admin("POST", "/reset")
        self.svc.stop_broadcast(self.session)

    def add(self, **rule):
        return self.svc.admin("POST", "/faults", rule)["id"]

    def stored_pieces(self):
        text = self.svc.call("GET", "/replay/demo/%s.m3u8" % self.session).body.decode()
        return text.count("#EXTINF:")

    def test_status_for_the_next_n_matching_requests(self):
        rule = self.add(method="PUT", path="/api/booth/demo/seg", count=2, status=503)
        other = self.add(method="GET", path="/api/booth/demo/chat", status=500, body={"error": "disk full"})
        seg = self.segments[0]
        answers = [self.svc.upload(self.session, 0, seg) for _ in range(3)]
        self.assertEqual([a.status for a in answers], [503, 503, 200])
        self.assertEqual(answers[0].json, {"error": "Injected fault (status 503)."})
        self.assertEqual(self.stored_pieces(), 1, "faulted uploads were not handled")
        # Another method on the same path is not caught by the PUT rule.
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/seg?session=x").status, 405)

        a = self.svc.booth("GET", "/api/booth/demo/chat?after=0")
        self.assertEqual((a.status, a.json), (500, {"error": "disk full"}))
        self.assertEqual(self.svc.booth("GET", "/api/booth/demo/chat?after=0").status, 200)

        faults = {f["id"]: f for f in self.svc.admin("GET", "/faults")["faults"]}
        self.assertEqual((faults[rule]["remaining"], faults[other]["remaining"]), (0, 0))
        log = [(e["method"], e["status"], e["fault"]) for e in self.svc.log_entries()]
        self.assertEqual(log[:3], [("PUT", 503, rule), ("PUT", 503, rule), ("PUT", 200, None)])

    def test_text_body_and_extra_headers(self):
        # A reply that is not JSON, and a redirect with its Location, for the booth's client.
        self.add(method="POST", path="/api/booth/login", status=200, text="<html>maintenance</html>")
        a = self.svc.booth("POST", "/api/booth/login")
        self.assertEqual((a.status, a.body), (200, b"<html>maintenance</html>"))
        self.assertTrue(a.headers["Content-Type"].startswith("text/plain"))
        self.add(method="POST", path="/api/booth/login", status=307, body={},
                 headers={"Location": "http://127.0.0.1:9/elsewhere"})
        conn = http.client.HTTPConnection("127.0.0.1", self.svc.port, timeout=30)
        conn.request("POST", "/api/booth/login", headers={"x-booth-code": DEMO_CODE})
        answer = conn.getresponse()
        answer.read()
        self.assertEqual((answer.status, answer.getheader("Location")), (307, "http://127.0.0.1:9/elsewhere"))
        conn.close()
        for name, body in [("headers without status", {"path": "/api", "headers": {"A": "b"}}),
                           ("text with body", {"path": "/api", "status": 200, "text": "x", "body": {}}),
                           ("header with a line break", {"path": "/api", "status": 200, "headers": {"A": "b\r\nC: d"}})]:
            with self.subTest(name):
                self.assertEqual(self.svc.admin_call("POST", "/faults", body).status, 400)

    def test_prefix_covers_the_query(self):
        # The prefix reaches into the query: only the piece with seq=1 fails.
        self.add(path="/api/booth/demo/seg?session=%s&seq=1&" % self.session, status=500, count=5)
        statuses = [self.svc.upload(self.session, seq, self.segments[0]).status for seq in (0, 1, 1, 2)]
        self.assertEqual(statuses, [200, 500, 500, 200])

    def test_delay_then_normal_answer(self):
        delay = 1.2
        self.add(method="GET", path="/api/booth/demo/chat", delayMs=int(delay * 1000))
        began = time.monotonic()
        a = self.svc.booth("GET", "/api/booth/demo/chat?after=0")
        took = time.monotonic() - began
        self.assertEqual(a.status, 200)
        self.assertIn("msgs", a.json)
        self.assertGreaterEqual(took, delay - 0.05)
        self.assertEqual(self.svc.admin("GET", "/faults")["faults"][0]["remaining"], 0)

        # A delay can also come before an injected status.
        self.add(path="/api/listen/demo", delayMs=300, status=502)
        began = time.monotonic()
        self.assertEqual(self.svc.call("GET", "/api/listen/demo").status, 502)
        self.assertGreaterEqual(time.monotonic() - began, 0.25)

    def test_close_without_answer(self):
        rule = self.add(method="PUT", path="/api/booth/demo/seg", close=True)
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.svc.upload(self.session, 0, self.segments[0])
        self.assertEqual(self.stored_pieces(), 0, "closed before the work was done")
        entry = [e for e in self.svc.log_entries() if e["method"] == "PUT"][-1]
        self.assertEqual((entry["status"], entry["fault"]), (0, rule))
        self.assertEqual(self.svc.upload(self.session, 0, self.segments[0]).status, 200)

    def test_close_after_the_work_loses_only_the_answer(self):
        self.add(method="PUT", path="/api/booth/demo/seg", close=True, handled=True)
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.svc.upload(self.session, 0, self.segments[0])
        self.assertEqual(self.stored_pieces(), 1, "the piece arrived")
        # The booth sends it again: accepted and not stored twice.
        self.assertEqual(self.svc.upload(self.session, 0, self.segments[0]).status, 200)
        self.assertEqual(self.stored_pieces(), 1)

    def test_trickle_sends_the_body_one_byte_at_a_time(self):
        self.add(method="GET", path="/api/listen/demo", status=200, text="0123456789", trickleMs=150)
        conn = http.client.HTTPConnection("127.0.0.1", self.svc.port, timeout=30)
        began = time.monotonic()
        conn.request("GET", "/api/listen/demo")
        answer = conn.getresponse()
        headers_after = time.monotonic() - began
        first = answer.read(1)
        rest = answer.read()
        took = time.monotonic() - began
        conn.close()
        self.assertEqual((answer.status, first + rest), (200, b"0123456789"))
        self.assertLess(headers_after, 1.0, "the status and headers come at once")
        self.assertGreaterEqual(took, 9 * 0.15)
        # Without a status the route's own answer trickles.
        self.add(method="GET", path="/api/booth/demo/chat", trickleMs=20)
        began = time.monotonic()
        a = self.svc.booth("GET", "/api/booth/demo/chat?after=0")
        self.assertEqual(a.status, 200)
        self.assertIn("msgs", a.json)
        self.assertGreaterEqual(time.monotonic() - began, (len(a.body) - 1) * 0.02)

    def test_size_streams_a_body_of_that_many_bytes(self):
        big = 300 * 1024 * 1024
        self.add(method="GET", path="/api/listen/demo", size=big)
        conn = http.client.HTTPConnection("127.0.0.1", self.svc.port, timeout=60)
        conn.request("GET", "/api/listen/demo")
        answer = conn.getresponse()
        self.assertEqual((answer.status, answer.getheader("Content-Length")), (200, str(big)))
        received = 0
        while True:
            piece = answer.read(1024 * 1024)
            if not piece:
                break
            received += len(piece)
        conn.close()
        self.assertEqual(received, big)
        # With a status, and a client that leaves early: the service goes on answering others.
        self.add(method="GET", path="/api/listen/demo", size=big, status=502)
        conn = http.client.HTTPConnection("127.0.0.1", self.svc.port, timeout=30)
        conn.request("GET", "/api/listen/demo")
        answer = conn.getresponse()
        self.assertEqual(answer.status, 502)
        answer.read(1000)
        conn.close()
        self.assertEqual(self.svc.call("GET", "/api/listen/demo").status, 200)

    def test_session_hands_out_another_id_and_takes_it_back(self):
        self.svc.stop_broadcast(self.session)
        odd = "live.2024:sunday~1"
        self.add(method="POST", path="/api/booth/demo/start", session=odd)
        a = self.svc.booth("POST", "/api/booth/demo/start", {"title": "Odd"})
        self.assertEqual((a.status, a.json["session"], a.json["title"]), (200, odd, "Odd"))
        quoted = urllib.parse.quote(odd, safe="")
        self.assertEqual(self.svc.upload(quoted, 0, self.segments[0]).status, 200)
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/title", {"session": odd, "title": "Odder"}).json,
                         {"title": "Odder"})
        entry = [e for e in self.svc.log_entries() if e["method"] == "PUT"][-1]
        self.assertIn("session=" + quoted + "&", entry["path"], "the log keeps the request as it came")
        self.assertEqual(self.svc.stop_broadcast(odd).status, 200)
        # Another id is still unknown, and a reset forgets the pair.
        self.assertEqual(self.svc.upload("other.id", 1, self.segments[1]).status, 400)
        self.svc.admin("POST", "/reset")
        self.assertEqual(self.svc.stop_broadcast(odd).status, 400)
        self.session = self.svc.start_broadcast("Faulty line")

    @unittest.skipUnless(shutil.which("curl"), "curl is not installed")
    def test_curl_sees_an_empty_reply(self):
        # The booth's HTTP stack is libcurl; a closed connection must look like no answer to it.
        self.add(path="/api/booth/login", close=True)
        done = subprocess.run(["curl", "-s", "-o", "/dev/null", "-X", "POST", "-H", "x-booth-code: " + DEMO_CODE,
                               self.svc.url("/api/booth/login")], timeout=30)
        self.assertEqual(done.returncode, 52, "curl: empty reply from server")

    def test_rules_are_checked(self):
        cases = [
            ("no path", {"status": 500}),
            ("relative path", {"path": "api", "status": 500}),
            ("admin path", {"path": "/admin/log", "status": 500}),
            ("nothing to do", {"path": "/api"}),
            ("status and close", {"path": "/api", "status": 500, "close": True}),
            ("handled without close", {"path": "/api", "status": 500, "handled": True}),
            ("count zero", {"path": "/api", "status": 500, "count": 0}),
            ("status out of range", {"path": "/api", "status": 99}),
            ("negative delay", {"path": "/api", "delayMs": -1}),
            ("misspelt key", {"path": "/api", "stauts": 500}),
            ("trickle and close", {"path": "/api", "close": True, "trickleMs": 10}),
            ("size with a body", {"path": "/api", "size": 10, "body": {}}),
            ("negative size", {"path": "/api", "size": -1}),
            ("session with a status", {"path": "/api", "session": "a.b", "status": 200}),
            ("empty session", {"path": "/api", "session": ""}),
            ("not an object", [1]),
        ]
        for name, body in cases:
            with self.subTest(name):
                a = self.svc.admin_call("POST", "/faults", body)
                self.assertEqual(a.status, 400, a)
                self.assertTrue(a.json["error"])
        self.assertEqual(self.svc.admin("GET", "/faults")["faults"], [])

    def test_reset_clears_rules_and_log(self):
        self.add(path="/api", status=500, count=10)
        self.svc.call("GET", "/api/listen/demo")
        self.svc.admin("POST", "/reset")
        self.assertEqual(self.svc.admin("GET", "/faults")["faults"], [])
        self.assertEqual(self.svc.log_entries(), [])
        self.assertEqual(self.svc.call("GET", "/api/listen/demo").status, 200)

    def test_log_records_every_request_without_the_code(self):
        data = self.segments[0][0]
        path = "/api/booth/demo/seg?session=%s&seq=0&dur=6.016&lv=09000900" % self.session
        self.svc.booth("PUT", path, data, ctype="audio/aac")
        self.svc.call("POST", "/api/booth/login")
        self.svc.call("POST", "/api/booth/login", code="WRONG99", ctype="application/json")
        self.svc.booth("POST", "/api/booth/grace/settings", {"chatOn": True}, code=OTHER_CODE)
        since = self.svc.log_entries()[1]["n"]

        got = self.svc.admin("GET", "/log")
        entries = got["requests"]
        self.assertEqual(len(entries), 4, "admin calls are not logged")
        put, bare, wrong, grace = entries
        self.assertEqual({k: put[k] for k in ("method", "path", "codePresent", "codeChurch", "contentType",
                                               "length", "bodySha256", "status", "fault", "peer")},
                         {"method": "PUT", "path": path, "codePresent": True, "codeChurch": "demo",
                          "contentType": "audio/aac", "length": len(data),
                          "bodySha256": hashlib.sha256(data).hexdigest(), "status": 200, "fault": None,
                          "peer": "127.0.0.1"})
        self.assertEqual((bare["codePresent"], bare["codeChurch"], bare["status"], bare["length"]),
                         (False, None, 401, 0))
        self.assertEqual((wrong["codePresent"], wrong["codeChurch"], wrong["status"]), (True, None, 403))
        body = json.dumps({"chatOn": True}).encode()
        self.assertEqual((grace["codeChurch"], grace["bodySha256"], grace["contentType"]),
                         ("grace", hashlib.sha256(body).hexdigest(), "application/json"))
        self.assertEqual([e["n"] for e in entries], sorted(e["n"] for e in entries))
        self.assertEqual(got["last"], grace["n"])
        self.assertEqual([e["n"] for e in self.svc.admin("GET", "/log?since=%d" % since)["requests"]],
                         [wrong["n"], grace["n"]])

        # The codes appear nowhere in clear: not in the log, the output or the data folder.
        everything = json.dumps(got) + self.svc.stderr() + self.svc.stdout()
        for root, _, files in os.walk(self.svc.data):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    everything += f.read().decode("latin-1")
        for code in (DEMO_CODE, OTHER_CODE, "WRONG99"):
            self.assertNotIn(code, everything.upper())


class LoopbackRule(unittest.TestCase):
    def test_rule(self):
        cases = [
            ("127.0.0.1", True), ("127.0.0.2", True), ("127.255.255.254", True), ("::1", True),
            ("::ffff:127.0.0.1", True), ("192.0.2.2", False), ("10.0.0.1", False),
            ("::ffff:192.0.2.2", False), ("fe80::1%eth0", False), ("0.0.0.0", False), ("", False),
            ("localhost", False), ("127.0.0.1.evil", False),
        ]
        for address, expected in cases:
            with self.subTest(address=address):
                self.assertIs(is_loopback(address), expected)


def outside_address():
    """An address of this computer outside the loopback range, or None."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(("10.255.255.255", 9))  # picks the outgoing interface; sends nothing
        address = probe.getsockname()[0]
    except OSError:
        return None
    finally:
        probe.close()
    return None if is_loopback(address) or address == "0.0.0.0" else address


@unittest.skipIf(outside_address() is None, "this computer has no address outside loopback")
class AdminFromOutside(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = Service(*TWO_CHURCHES, host_args=("--host", "0.0.0.0"))
        cls.address = outside_address()

    @classmethod
    def tearDownClass(cls):
        cls.svc.close()

    def test_admin_answers_only_on_loopback(self):
        before = tree(self.svc.data)
        for method, path, body in [("GET", "/log", None), ("POST", "/faults", {"path": "/", "status": 500}),
                                   ("POST", "/reset", None), ("GET", "/state", None)]:
            with self.subTest(path=path):
                a = self.svc.admin_call(method, path, body, host=self.address)
                self.assertEqual(a.status, 403, a)
                self.assertTrue(a.json["error"])
        # The same server answers other calls from there, and the admin path from loopback.
        self.assertEqual(self.svc.call("GET", "/api/listen/demo", host=self.address).status, 200)
        self.assertEqual(self.svc.admin("GET", "/faults")["faults"], [], "the outside rule was not added")
        entries = self.svc.log_entries()
        self.assertEqual([e["peer"] for e in entries], [self.address])
        self.assertEqual(tree(self.svc.data), before)


if __name__ == "__main__":
    unittest.main()
