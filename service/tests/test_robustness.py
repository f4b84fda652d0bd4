"""Bad input never takes the service down or reaches the file system; the
service starts, stops and comes back with its data."""

import http.client
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from .support import (DEMO_CODE, ROOT, SERVER, Service, ServiceTest, TWO_CHURCHES, make_segments, tree)

MiB = 1024 * 1024


def raw_exchange(port, data, read_timeout=10):
    """Send raw bytes and return everything the server answers until it closes or goes quiet."""
    with socket.create_connection(("127.0.0.1", port), timeout=read_timeout) as s:
        s.sendall(data)
        chunks = []
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
                if b"\r\n\r\n" in b"".join(chunks) and b"Content-Length" in b"".join(chunks):
                    head, _, rest = b"".join(chunks).partition(b"\r\n\r\n")
                    length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
                    if len(rest) >= length:
                        break
        except socket.timeout:
            pass
    return b"".join(chunks)


def status_of(raw):
    match = re.match(rb"HTTP/1\.[01] (\d{3})", raw)
    return int(match.group(1)) if match else None


class BadInput(ServiceTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.segments, _ = make_segments(7)
        cls.session = cls.svc.start_broadcast("Target")
        cls.svc.upload(cls.session, 0, cls.segments[0])
        cls.svc.stop_broadcast(cls.session)
        # Something worth stealing next to the data folder.
        cls.secret = "TOP-SECRET-%d" % os.getpid()
        with open(os.path.join(cls.svc.tmp, "secret.txt"), "w") as f:
            f.write(cls.secret)

    def test_path_traversal_is_refused(self):
        rid = self.session
        gets = [
            "/seg/demo/../../secret.txt",
            "/seg/demo/%s/../../../../secret.txt" % rid,
            "/seg/demo/%2e%2e/%2e%2e/secret.txt",
            "/seg/demo/%s/..%%2f..%%2fmeta.json" % rid,
            "/seg/demo/%s/0.aac/.." % rid,
            "/seg/demo/%s/0.aac%%00.txt" % rid,
            "/file/demo/..%2F..%2F..%2Fsecret.txt",
            "/file/demo/..\\..\\..\\secret.txt",
            "/file/demo/%s/../meta.json" % rid,
            "/replay/demo/../../secret.txt.m3u8",
            "/replay/../demo/%s.m3u8" % rid,
            "/live/../../secret.txt",
            "/live/..%2fdemo.m3u8",
            "//secret.txt",
            "/../secret.txt",
            "/api/listen/..%2F..%2Fsecret.txt",
            "/seg/demo/%s/meta.json" % rid,
            "/seg/DEMO/%s/0.aac" % rid,
        ]
        for path in gets:
            with self.subTest(path=path):
                a = self.svc.call("GET", path)
                self.assertIn(a.status, (400, 404), a)
                self.assertNotIn(self.secret.encode(), a.body)
                self.assertNotIn(b'"segments"', a.body)
        before = tree(self.svc.data)
        posts = [
            ("/api/booth/..%2Fdemo/start", {"title": "x"}),
            ("/api/booth/demo/../grace/start", {"title": "x"}),
            ("/api/booth/demo/recording", {"id": "../../../secret.txt", "remove": True}),
            ("/api/booth/demo/recording", {"id": "..", "remove": True}),
            ("/api/booth/demo/recording", {"id": "/", "title": "x"}),
            ("/api/booth/demo/stop", {"session": "../" + rid}),
            ("/api/booth/demo/title", {"session": "..\\..", "title": "x"}),
        ]
        for path, body in posts:
            with self.subTest(path=path, body=body):
                a = self.svc.booth("POST", path, body)
                self.assertIn(a.status, (400, 404), a)
        self.assertEqual(tree(self.svc.data), before, "no file was touched")
        with open(os.path.join(self.svc.tmp, "secret.txt")) as f:
            self.assertEqual(f.read(), self.secret)
        self.assertEqual(self.svc.call("GET", "/seg/demo/%s/0.aac" % rid).status, 200)

    def test_malformed_json_gets_400(self):
        bodies = [b"{bad", b"", b"[1, 2]", b'"just text"', b"NaN", b'{"session": NaN}', b"\xff\xfe\x00",
                  b"[" * 100000, b"null"]
        endpoints = ["/api/booth/demo/title", "/api/booth/demo/stop", "/api/booth/demo/settings",
                     "/api/booth/demo/chat", "/api/booth/demo/recording", "/api/booth/demo/report"]
        for path in endpoints:
            for body in bodies:
                with self.subTest(path=path, body=body[:20]):
                    a = self.svc.booth("POST", path, body, ctype="application/json")
                    self.assertEqual(a.status, 400, a)
                    self.assertIsInstance(a.json["error"], str)
        for body in (b"{bad", b"[]", b'{"title": 5}'):
            with self.subTest(path="start", body=body):
                self.assertEqual(self.svc.booth("POST", "/api/booth/demo/start", body, ctype="application/json").status, 400)
        self.assertEqual(self.svc.call("POST", "/api/listen/demo/chat", b"{bad").status, 400)
        self.assertEqual(self.svc.call("GET", "/api/listen/demo").status, 200, "still up")

    def test_unknown_paths_and_methods(self):
        for method, path in [("GET", "/"), ("GET", "/nothing"), ("GET", "/api/booth/demo/unknown"),
                             ("POST", "/api/booth/nosuch/start"), ("GET", "/live/nosuch.m3u8"),
                             ("GET", "/replay/demo/0123456789abcdef.m3u8"),
                             ("GET", "/adminx")]:
            with self.subTest(method=method, path=path):
                a = self.svc.booth(method, path)
                self.assertEqual(a.status, 404, a)
                self.assertTrue(a.json["error"])
        for method, path, allow in [("GET", "/api/booth/demo/start", "POST"), ("DELETE", "/api/booth/login", "POST"),
                                    ("PUT", "/api/booth/demo/chat", "GET, POST"), ("POST", "/live/demo.m3u8", "GET")]:
            with self.subTest(method=method, path=path):
                a = self.svc.booth(method, path)
                self.assertEqual((a.status, a.headers["Allow"]), (405, allow))

    def test_oversized_bodies_get_413(self):
        over = 16 * MiB + 1
        head = ("POST /api/booth/demo/report HTTP/1.1\r\nHost: x\r\nx-booth-code: %s\r\n"
                "Content-Type: application/json\r\n" % DEMO_CODE)
        # Announced size over the limit: answered at once, the body is never read.
        raw = raw_exchange(self.svc.port, (head + "Content-Length: %d\r\n\r\n" % over).encode())
        self.assertEqual(status_of(raw), 413, raw[:200])
        self.assertIn(b'"error"', raw)
        # A client that asks before sending gets the 413 instead of "100 Continue".
        raw = raw_exchange(self.svc.port, (head + "Content-Length: %d\r\nExpect: 100-continue\r\n\r\n" % over).encode())
        self.assertEqual(status_of(raw), 413, raw[:200])
        # A chunked body that grows past the limit.
        chunk = b"%x\r\n%s\r\n" % (MiB, b"x" * MiB)
        with socket.create_connection(("127.0.0.1", self.svc.port), timeout=30) as s:
            s.sendall((head + "Transfer-Encoding: chunked\r\n\r\n").encode())
            try:
                for _ in range(17):
                    s.sendall(chunk)
            except OSError:
                pass  # the server may close as soon as it has seen enough
            self.assertEqual(status_of(s.recv(4096)), 413)

        # Exactly 16 MiB is allowed (here an old recording uploaded as a file).
        a = self.svc.booth("POST", "/api/booth/demo/file?title=Big", b"\xff\xfb" + bytes(16 * MiB - 2),
                           ctype="audio/mpeg")
        self.assertEqual(a.status, 200, a)
        self.assertEqual(self.svc.call("GET", "/api/listen/demo").status, 200)

    def test_bodies_that_would_bypass_the_limit_get_400(self):
        # Each request leaves its connection open: an answer must come without the client
        # closing it, and the service must answer it rather than drop it.
        head = ("POST /api/booth/demo/report HTTP/1.1\r\nHost: x\r\nx-booth-code: %s\r\n"
                "Content-Type: application/json\r\n" % DEMO_CODE).encode()
        cases = [
            ("negative chunk size", b"Transfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n"),
            ("signed chunk size", b"Transfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n"),
            ("0x chunk size", b"Transfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n"),
            ("underscore in chunk size", b"Transfer-Encoding: chunked\r\n\r\n1_0\r\n"),
            ("superscript two", b"Content-Length: \xb2\r\n\r\n{}"),
            ("digit then superscript", b"Content-Length: 1\xb9\r\n\r\n{}"),
            ("superscript with expect", b"Content-Length: \xb3\r\nExpect: 100-continue\r\n\r\n"),
            ("arabic-indic digits", "Content-Length: \u0661\u0662\r\n\r\n".encode("utf-8")),
            ("sign", b"Content-Length: +2\r\n\r\n{}"),
        ]
        for name, rest in cases:
            with self.subTest(name):
                started = time.monotonic()
                with socket.create_connection(("127.0.0.1", self.svc.port), timeout=5) as s:
                    s.sendall(head + rest)
                    answer = b""
                    try:
                        while True:
                            chunk = s.recv(65536)
                            if not chunk:
                                break
                            answer += chunk
                    except socket.timeout:
                        pass
                statuses = re.findall(rb"HTTP/1\.1 (\d{3}) ", answer)
                self.assertTrue(statuses, "no answer at all: %r" % answer[:200])
                self.assertEqual(int(statuses[-1]), 400, answer[:300])
                self.assertIn(b'"error"', answer)
                self.assertLess(time.monotonic() - started, 4, "answered at once, not after a time-out")
        self.assertEqual(self.svc.call("GET", "/api/listen/demo").status, 200, "still answering")

    def test_garbage_and_broken_connections(self):
        junk = [
            b"GARBAGE\r\n\r\n",
            b"\x00\x01\x02\xff" * 100 + b"\r\n\r\n",
            b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\n\r\n",
            b"PUT /api/booth/demo/seg HTTP/1.1\r\nContent-Length: 1000\r\n\r\nonly a little",
            b"POST /api/booth/demo/start HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
            b"POST /api/booth/demo/start HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
            b"GET /api/listen/demo HTTP/1.1\r\n" + b"X-Long: " + b"h" * 70000 + b"\r\n\r\n",
        ]
        for data in junk:
            with self.subTest(data=data[:30]):
                try:
                    raw_exchange(self.svc.port, data, read_timeout=2)
                except OSError:
                    pass
                self.assertEqual(self.svc.call("GET", "/api/listen/demo").status, 200, "still answering")

    def test_connections_reset_by_the_client(self):
        # A reset (not a clean close) before or between requests: no traceback, still answering.
        for data in [b"", b"GET /api/listen/demo HTTP/1.1\r\nHost: x\r\n\r\n"]:
            with self.subTest(data=data[:20]):
                sock = socket.create_connection(("127.0.0.1", self.svc.port), timeout=10)
                if data:
                    sock.sendall(data)
                    time.sleep(0.2)  # the answer arrives unread, so the close becomes a reset
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
                time.sleep(0.2)
                self.assertEqual(self.svc.call("GET", "/api/listen/demo").status, 200, "still answering")

    def test_many_callers_at_once(self):
        failures = []

        def caller(i):
            try:
                for _ in range(10):
                    a = self.svc.call("GET", "/api/booth/demo/chat?after=0", code=DEMO_CODE)
                    b = self.svc.call("GET", "/live/demo.m3u8?listener=l%d" % i)
                    if a.status != 200 or b.status not in (200, 404):
                        failures.append((a.status, b.status))
            except Exception as e:  # any exception here is a failure of the service
                failures.append(repr(e))
        threads = [threading.Thread(target=caller, args=(i,)) for i in range(16)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(failures, [])

    def test_chunked_segment_upload(self):
        session = self.svc.start_broadcast("Chunked")
        data = self.segments[0][0]
        conn = http.client.HTTPConnection("127.0.0.1", self.svc.port, timeout=30)
        try:
            conn.request("PUT", "/api/booth/demo/seg?session=%s&seq=0&dur=6.016" % session,
                         body=iter([data[:1000], data[1000:]]), encode_chunked=True,
                         headers={"x-booth-code": DEMO_CODE, "Content-Type": "audio/aac"})
            resp = conn.getresponse()
            self.assertEqual(resp.status, 200, resp.read())
            resp.read()
        finally:
            conn.close()
        self.svc.stop_broadcast(session)
        self.assertEqual(self.svc.call("GET", "/seg/demo/%s/0.aac" % session).body, data)


class Lifecycle(unittest.TestCase):
    def setUp(self):
        self.services = []

    def tearDown(self):
        for svc in self.services:
            svc.close()

    def service(self, *args, **kw):
        svc = Service(*args, **kw)
        self.services.append(svc)
        return svc

    def test_starts_prints_its_port_and_stops_cleanly(self):
        tmp = tempfile.mkdtemp(prefix="svc-life-")
        self.addCleanup(shutil.rmtree, tmp, True)
        port_file = os.path.join(tmp, "port")
        proc = subprocess.Popen([*SERVER, "--port-file", port_file, "--quiet"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=ROOT)
        try:
            line = proc.stdout.readline()
            with open(port_file) as f:
                port = int(f.read())
            self.assertEqual(line, "listening on http://127.0.0.1:%d\n" % port)
            folder = re.match(r"data folder (\S+) \(temporary\)", proc.stdout.readline()).group(1)
            self.assertTrue(os.path.isdir(folder))
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            conn.request("POST", "/api/booth/login", headers={"x-booth-code": "DEMO2024",
                                                              "Content-Type": "application/json"})
            self.assertEqual(json.loads(conn.getresponse().read()),
                             {"church": {"slug": "demo", "name": "Demo Church"}})
            conn.close()
            proc.terminate()
            out, err = proc.communicate(timeout=15)
            self.assertEqual(proc.returncode, 0, err)
            self.assertFalse(os.path.exists(folder), "its temporary folder is removed")
            self.assertEqual(err, "", "--quiet keeps stderr empty")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()

    def test_bad_command_lines(self):
        for args in (["--church", "NOCOLONS"], ["--church", "BAD CODE!:demo:Demo"],
                     ["--church", "ABC123:Bad_Slug:Name"],
                     ["--church", "ABC123:a:One", "--church", "ABC123:b:Two"], ["--church", "ABC12:short:Short"],
                     ["--churches", "/nonexistent/churches.json"]):
            with self.subTest(args=args):
                done = subprocess.run([*SERVER, *args], capture_output=True, text=True, timeout=30, cwd=ROOT)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("service:", done.stderr)
                self.assertNotIn("CODE!", done.stderr, "a booth code is not repeated")
                self.assertNotIn("NOCOLONS", done.stderr)

    def test_churches_from_a_file(self):
        tmp = tempfile.mkdtemp(prefix="svc-life-")
        self.addCleanup(shutil.rmtree, tmp, True)
        path = os.path.join(tmp, "churches.json")
        with open(path, "w") as f:
            json.dump([{"code": "hope12", "slug": "hope", "name": "Hope Hall"}], f)
        svc = self.service("--churches", path)
        a = svc.call("POST", "/api/booth/login", code="HOPE12", ctype="application/json")
        self.assertEqual(a.json["church"], {"slug": "hope", "name": "Hope Hall"})
        self.assertEqual(svc.call("POST", "/api/booth/login", code=DEMO_CODE, ctype="application/json").status, 403,
                         "the demo church is only there when no church is given")

    def test_data_survives_a_restart_and_old_services_expire(self):
        segments, _ = make_segments(7)
        svc = self.service(*TWO_CHURCHES)
        old = svc.start_broadcast("Two years ago")
        svc.upload(old, 0, segments[0])
        svc.stop_broadcast(old)
        kept = svc.start_broadcast("Kept")
        svc.upload(kept, 0, segments[0])
        svc.stop_broadcast(kept)
        svc.booth("POST", "/api/booth/demo/recording", {"id": kept, "keep": True})
        svc.booth("POST", "/api/booth/demo/settings", {"chatOn": True})
        live = svc.start_broadcast("Still live")
        self.assertEqual(svc.upload(live, 0, segments[0]).status, 200)
        self.assertEqual(svc.stop(), 0)

        # Move two services back by two years, as if they had been made then.
        for rec_id in (old, kept):
            meta_path = os.path.join(svc.data, "churches", "demo", "recordings", rec_id, "meta.json")
            with open(meta_path) as f:
                meta = json.load(f)
            meta["startedAt"] -= 2 * 366 * 24 * 3600 * 1000
            with open(meta_path, "w") as f:
                json.dump(meta, f)

        svc.start()
        self.assertIn("1 services past their year were deleted", svc.stdout())
        ids = [r["id"] for r in svc.booth("GET", "/api/booth/demo/recordings").json["recordings"]]
        self.assertEqual(ids, [live, kept])
        self.assertTrue(svc.booth("GET", "/api/booth/demo/chat?after=0").json["on"])
        # The live broadcast carries on where it was.
        self.assertEqual(svc.upload(live, 0, segments[0]).status, 200)
        self.assertEqual(svc.upload(live, 1, segments[0]).status, 200)
        self.assertEqual(svc.call("GET", "/replay/demo/%s.m3u8" % live).body.decode().count("#EXTINF"), 2)


if __name__ == "__main__":
    unittest.main()
