"""The booth's calls: each endpoint's happy path and its refusals."""

import base64
import datetime
import json
import os
import re
import unittest

from .support import (DEMO_CODE, OTHER_CODE, ServiceTest, make_segments, png_bytes, tree)

DAYS = "Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday"
MONTHS = "January|February|March|April|May|June|July|August|September|October|November|December"


def year_later_ms(ms):
    t = datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc)
    try:
        later = t.replace(year=t.year + 1)
    except ValueError:
        later = t.replace(year=t.year + 1, day=28)
    return int(later.timestamp() * 1000)


class SignInAndBroadcast(ServiceTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.segments, _ = make_segments(14)

    def test_sign_in(self):
        cases = [
            # header value, status, slug
            (DEMO_CODE, 200, "demo"),
            ("demo-2024 ", 200, "demo"),  # the booth normalises; so does the service
            (OTHER_CODE, 200, "grace"),
            ("WRONG1", 403, None),
            ("", 401, None),
            (None, 401, None),
        ]
        for code, status, slug in cases:
            with self.subTest(code=code):
                a = self.svc.call("POST", "/api/booth/login", code=code, ctype="application/json")
                self.assertEqual(a.status, status, a)
                if slug:
                    self.assertEqual(a.json["church"]["slug"], slug)
                    self.assertTrue(a.json["church"]["name"])
                else:
                    self.assertTrue(a.json["error"])

    def test_start_rename_upload_stop(self):
        a = self.svc.booth("POST", "/api/booth/demo/start", {"title": "  Easter: 9 AM  "})
        self.assertEqual(a.status, 200)
        session, title = a.json["session"], a.json["title"]
        self.assertEqual(title, "Easter: 9 AM")
        self.assertTrue(session)

        a = self.svc.booth("POST", "/api/booth/demo/title", {"session": session, "title": " x" * 60})
        self.assertEqual(a.status, 200)
        self.assertEqual(a.json["title"], ("x " * 60).strip()[:80])

        durations = []
        for seq, seg in enumerate(self.segments):
            a = self.svc.upload(session, seq, seg, lv="09000912")
            self.assertEqual(a.status, 200, a)
            self.assertEqual(a.json["listeners"], 0)
            durations.append(seg[1] * 1024 / 48000)

        self.assertEqual(self.svc.stop_broadcast(session).status, 200)
        self.assertEqual(self.svc.stop_broadcast(session).status, 200, "a repeated stop is fine")

        rec = self.recording(session)
        self.assertFalse(rec["live"])
        self.assertAlmostEqual(rec["seconds"], sum(round(d, 3) for d in durations), places=3)
        # After the stop the session takes nothing more.
        a = self.svc.upload(session, len(self.segments), self.segments[0])
        self.assertEqual(a.status, 409)
        a = self.svc.booth("POST", "/api/booth/demo/title", {"session": session, "title": "Later"})
        self.assertEqual(a.status, 409)
        self.assertTrue(a.json["error"])

    def test_empty_title_gets_a_date_name(self):
        before = datetime.datetime.now()
        session = self.svc.start_broadcast("   ")
        after = datetime.datetime.now()
        title = self.recording_title(session)
        self.assertRegex(title, r"^(%s) service, (%s) \d{1,2}, \d{4}$" % (DAYS, MONTHS))
        expected = {"%s service, %s %d, %d" % (t.strftime("%A"), t.strftime("%B"), t.day, t.year)
                    for t in (before, after)}
        self.assertIn(title, expected)
        self.svc.stop_broadcast(session)

    def recording_title(self, session):
        # A session with no pieces is not listed yet: ask the listener status instead.
        return self.svc.call("GET", "/api/listen/demo").json["title"]

    def recording(self, rec_id, code=DEMO_CODE, slug="demo"):
        a = self.svc.booth("GET", "/api/booth/%s/recordings" % slug, code=code, ctype="application/json")
        self.assertEqual(a.status, 200)
        found = [r for r in a.json["recordings"] if r["id"] == rec_id]
        self.assertEqual(len(found), 1)
        return found[0]

    def test_segment_refusals(self):
        session = self.svc.start_broadcast("Checks")
        seg = self.segments[0]
        self.assertEqual(self.svc.upload(session, 0, seg).status, 200)
        self.assertEqual(self.svc.upload(session, 1, seg).status, 200)
        base = "/api/booth/demo/seg?session=%s" % session
        data = seg[0]
        cases = [
            # name, path, body, content type, status
            ("older seq", base + "&seq=0&dur=6.016", data, "audio/aac", 400),
            ("seq not a number", base + "&seq=x&dur=6.016", data, "audio/aac", 400),
            ("no seq", base + "&dur=6.016", data, "audio/aac", 400),
            ("two decimals", base + "&seq=2&dur=6.01", data, "audio/aac", 400),
            ("four decimals", base + "&seq=2&dur=6.0160", data, "audio/aac", 400),
            ("no decimals", base + "&seq=2&dur=6", data, "audio/aac", 400),
            ("zero length", base + "&seq=2&dur=0.000", data, "audio/aac", 400),
            ("negative", base + "&seq=2&dur=-6.016", data, "audio/aac", 400),
            ("too long", base + "&seq=2&dur=31.000", data, "audio/aac", 400),
            ("no dur", base + "&seq=2", data, "audio/aac", 400),
            ("levels not in fours", base + "&seq=2&dur=6.016&lv=091", data, "audio/aac", 400),
            ("levels not digits", base + "&seq=2&dur=6.016&lv=09a1", data, "audio/aac", 400),
            ("levels too long", base + "&seq=2&dur=6.016&lv=" + "0900" * 61, data, "audio/aac", 400),
            ("other content type", base + "&seq=2&dur=6.016", data, "application/octet-stream", 415),
            ("empty body", base + "&seq=2&dur=6.016", b"", "audio/aac", 400),
            ("query glued to body", base + "&seq=2&dur=6.016", b"session=x&seq=2" + data, "audio/aac", 400),
            ("tag only", base + "&seq=2&dur=6.016", data[:73], "audio/aac", 400),
            ("unknown session", "/api/booth/demo/seg?session=0123456789abcdef&seq=2&dur=6.016",
             data, "audio/aac", 409),
            ("malformed session", "/api/booth/demo/seg?session=../x&seq=2&dur=6.016", data, "audio/aac", 400),
            ("no session", "/api/booth/demo/seg?seq=2&dur=6.016", data, "audio/aac", 400),
        ]
        for name, path, body, ctype, status in cases:
            with self.subTest(name):
                a = self.svc.booth("PUT", path, body, ctype=ctype)
                self.assertEqual(a.status, status, a)
                self.assertTrue(a.json["error"])
        # None of that was stored: the broadcast still has its two pieces.
        playlist = self.svc.call("GET", "/replay/demo/%s.m3u8" % session).body.decode()
        self.assertEqual(playlist.count("#EXTINF:"), 2)

        # The last piece again (its answer was lost) is accepted and kept once;
        # a skipped number (a piece the booth could not write) is accepted.
        self.assertEqual(self.svc.upload(session, 1, seg).status, 200)
        self.assertEqual(self.svc.upload(session, 3, seg).status, 200)
        playlist = self.svc.call("GET", "/replay/demo/%s.m3u8" % session).body.decode()
        self.assertEqual(re.findall(r"/(\d+)\.aac", playlist), ["0", "1", "3"])
        self.svc.stop_broadcast(session)

    def test_takeover_gives_the_older_booth_409(self):
        first = self.svc.start_broadcast("First computer")
        self.assertEqual(self.svc.upload(first, 0, self.segments[0]).status, 200)
        second = self.svc.start_broadcast("Second computer")
        self.assertNotEqual(first, second)

        a = self.svc.upload(first, 1, self.segments[1])
        self.assertEqual(a.status, 409)
        self.assertIn("Another computer", a.json["error"])
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/title",
                                        {"session": first, "title": "x"}).status, 409)
        self.assertEqual(self.svc.upload(second, 0, self.segments[0]).status, 200)
        self.assertEqual(self.svc.upload(first, 1, self.segments[1]).status, 409, "and stays refused")

        live = self.svc.call("GET", "/live/demo.m3u8").body.decode()
        self.assertIn("/seg/demo/%s/0.aac" % second, live)
        self.assertNotIn(first, live)
        self.assertFalse(self.recording(first)["live"])
        self.assertTrue(self.recording(second)["live"])
        # The older booth's stop changes nothing for the newer one.
        self.assertEqual(self.svc.stop_broadcast(first).status, 200)
        self.assertTrue(self.recording(second)["live"])
        self.svc.stop_broadcast(second)

    def test_refused_codes_change_nothing(self):
        session = self.svc.start_broadcast("Guarded")
        self.assertEqual(self.svc.upload(session, 0, self.segments[0]).status, 200)
        self.svc.booth("POST", "/api/booth/demo/chat", {"text": "hello"})
        rec_id = session
        seg = self.segments[1][0]
        calls = [
            ("POST", "/api/booth/demo/start", {"title": "Hijack"}, None),
            ("POST", "/api/booth/demo/title", {"session": session, "title": "Hijack"}, None),
            ("PUT", "/api/booth/demo/seg?session=%s&seq=1&dur=6.016" % session, seg, "audio/aac"),
            ("POST", "/api/booth/demo/stop", {"session": session}, None),
            ("POST", "/api/booth/demo/settings", {"chatOn": True}, None),
            ("POST", "/api/booth/demo/chat", {"text": "spam"}, None),
            ("POST", "/api/booth/demo/chat", {"n": 1, "remove": True}, None),
            ("GET", "/api/booth/demo/chat?after=0", None, "application/json"),
            ("GET", "/api/booth/demo/recordings", None, "application/json"),
            ("POST", "/api/booth/demo/recording", {"id": rec_id, "remove": True}, None),
            ("POST", "/api/booth/demo/report", {"note": "x", "png": base64.b64encode(png_bytes()).decode()}, None),
            ("POST", "/api/booth/demo/file?title=x", b"\xff\xf1data", "audio/aac"),
        ]
        before_state = self.svc.admin("GET", "/state")
        before_files = tree(self.svc.data)
        for i, (code, status) in enumerate(((OTHER_CODE, 403), ("NOTACODE", 403), (None, 401), ("", 401))):
            for j, (method, path, body, ctype) in enumerate(calls):
                with self.subTest(code=code, method=method, path=path):
                    # Each from a computer of its own, so the sign-in back-off stays out of it.
                    a = self.svc.call(method, path, body, code=code, ctype=ctype, source="127.5.%d.%d" % (i, j + 1))
                    self.assertEqual(a.status, status, a)
                    self.assertTrue(a.json["error"])
        self.assertEqual(self.svc.admin("GET", "/state"), before_state)
        self.assertEqual(tree(self.svc.data), before_files)
        # An unknown church is not found whatever the code.
        a = self.svc.booth("POST", "/api/booth/nosuch/start", {"title": ""})
        self.assertEqual(a.status, 404)
        self.svc.stop_broadcast(session)


class Chat(ServiceTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.segments, _ = make_segments(7)

    def poll(self, after=0):
        a = self.svc.booth("GET", "/api/booth/demo/chat?after=%d" % after, ctype="application/json")
        self.assertEqual(a.status, 200, a)
        return a.json

    def listener_says(self, text, listener="pew3", name="Ann"):
        return self.svc.call("POST", "/api/listen/demo/chat", {"name": name, "text": text, "listener": listener})

    def test_chat_switch_messages_remove_block_hearts(self):
        a = self.svc.booth("POST", "/api/booth/demo/chat", {"text": "Welcome"})
        self.assertEqual(a.status, 409, "nothing goes out before going live")
        self.assertTrue(a.json["error"])
        session = self.svc.start_broadcast("Chat service")
        self.assertEqual(self.listener_says("hi").status, 403, "chat starts off")

        for value in (True, False, True):
            a = self.svc.booth("POST", "/api/booth/demo/settings", {"chatOn": value})
            self.assertEqual((a.status, a.json), (200, {"chatOn": value}))
            self.assertEqual(self.poll()["on"], value)
        for bad in ({"chatOn": "yes"}, {"chatOn": 1}, {}):
            with self.subTest(bad=bad):
                self.assertEqual(self.svc.booth("POST", "/api/booth/demo/settings", bad).status, 400)

        booth_n = self.svc.booth("POST", "/api/booth/demo/chat", {"text": "  Welcome!  "}).json["n"]
        ann_1 = self.listener_says("Good morning").json["n"]
        bob = self.listener_says("Amen", listener="pew7", name="Bob").json["n"]
        ann_2 = self.listener_says("Can you hear me?").json["n"]
        self.assertLess(booth_n, ann_1)
        self.assertLess(bob, ann_2)

        polled = self.poll()
        self.assertEqual(polled["msgs"], [
            {"n": booth_n, "name": "Demo Church", "text": "Welcome!", "booth": True},
            {"n": ann_1, "name": "Ann", "text": "Good morning", "booth": False},
            {"n": bob, "name": "Bob", "text": "Amen", "booth": False},
            {"n": ann_2, "name": "Ann", "text": "Can you hear me?", "booth": False},
        ])
        self.assertEqual(polled["gone"], [])
        self.assertEqual([m["n"] for m in self.poll(after=bob)["msgs"]], [ann_2])

        for bad in ({"text": "   "}, {"text": 5}, {"n": bob}, {}, {"n": "x", "remove": True}):
            with self.subTest(bad=bad):
                a = self.svc.booth("POST", "/api/booth/demo/chat", bad)
                self.assertEqual(a.status, 400, a)
                self.assertTrue(a.json["error"])
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/chat", {"n": 99999, "remove": True}).status, 404)

        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/chat", {"n": bob, "remove": True}).status, 200)
        polled = self.poll()
        self.assertEqual(polled["gone"], [bob])
        self.assertNotIn(bob, [m["n"] for m in polled["msgs"]])

        # Blocking Ann removes her messages and keeps her out.
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/chat", {"n": ann_1, "block": True}).status, 200)
        polled = self.poll()
        self.assertEqual(sorted(polled["gone"]), sorted([bob, ann_1, ann_2]))
        self.assertEqual([m["n"] for m in polled["msgs"]], [booth_n])
        self.assertEqual(self.listener_says("let me in").status, 403)
        self.assertEqual(self.listener_says("still here", listener="pew7", name="Bob").status, 200)

        for _ in range(3):
            self.assertEqual(self.svc.call("POST", "/api/listen/demo/heart").status, 200)
        self.assertEqual(self.poll()["hearts"], 3)

        self.svc.upload(session, 0, self.segments[0])
        self.svc.stop_broadcast(session)
        self.assertEqual(self.listener_says("after the end", listener="pew7").status, 409)
        self.assertEqual(self.svc.call("POST", "/api/listen/demo/heart").status, 409)
        # After the end the booth still sees that broadcast's chat and hearts.
        self.assertEqual(self.poll()["hearts"], 3)

        # A new broadcast starts with an empty chat; numbers keep rising.
        session = self.svc.start_broadcast("Evening")
        polled = self.poll()
        self.assertEqual((polled["msgs"], polled["gone"], polled["hearts"], polled["peak"]), ([], [], 0, 0))
        n = self.svc.booth("POST", "/api/booth/demo/chat", {"text": "Evening all"}).json["n"]
        self.assertGreater(n, ann_2)
        self.svc.stop_broadcast(session)


class Recordings(ServiceTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.segments, _ = make_segments(7)

    def broadcast(self, title):
        session = self.svc.start_broadcast(title)
        self.assertEqual(self.svc.upload(session, 0, self.segments[0]).status, 200)
        self.assertEqual(self.svc.stop_broadcast(session).status, 200)
        return session

    def listing(self, slug="demo", code=DEMO_CODE):
        a = self.svc.booth("GET", "/api/booth/%s/recordings" % slug, code=code, ctype="application/json")
        self.assertEqual(a.status, 200)
        return a.json["recordings"]

    def change(self, body, status=200):
        a = self.svc.booth("POST", "/api/booth/demo/recording", body)
        self.assertEqual(a.status, status, a)
        return a

    def test_listing_fields_and_order(self):
        first = self.broadcast("First")
        second = self.broadcast("Second")
        m4a = b"\x00\x00\x00\x18ftypM4A " + bytes(100)
        a = self.svc.booth("POST", "/api/booth/demo/file?title=Old%20tape&when=June%201998&seconds=3600",
                           m4a, ctype="audio/mp4")
        self.assertEqual(a.status, 200, a)
        uploaded = a.json["recording"]["id"]

        recs = self.listing()
        ids = [r["id"] for r in recs]
        self.assertLess(ids.index(second), ids.index(first), "newest first")
        self.assertLess(ids.index(uploaded), ids.index(second))
        types = {"id": str, "title": str, "startedAt": int, "seconds": (int, float), "when": str,
                 "hidden": bool, "keep": bool, "file": bool, "hearts": int, "peak": int, "unique": int,
                 "deletesAt": int}
        for rec in recs:
            for key, kind in types.items():
                self.assertIsInstance(rec[key], kind, key)
            self.assertEqual(rec["deletesAt"], year_later_ms(rec["startedAt"]))
        by_id = {r["id"]: r for r in recs}
        self.assertEqual(by_id[first]["title"], "First")
        self.assertFalse(by_id[first]["file"])
        self.assertEqual(by_id[first]["seconds"], 6.016)
        self.assertEqual((by_id[uploaded]["file"], by_id[uploaded]["when"], by_id[uploaded]["seconds"]),
                         (True, "June 1998", 3600))
        self.assertEqual(self.listing("grace", OTHER_CODE), [], "each church sees its own")

        got = self.svc.call("GET", "/file/demo/%s" % uploaded)
        self.assertEqual((got.status, got.body, got.headers["Content-Type"]), (200, m4a, "audio/mp4"))
        self.assertEqual(self.svc.call("GET", "/file/demo/%s" % first).status, 404, "a broadcast has no single file")
        self.assertEqual(self.svc.call("GET", "/replay/demo/%s.m3u8" % uploaded).status, 404)

    def test_changes(self):
        rec_id = self.broadcast("To change")
        self.change({"id": rec_id, "title": "  " + "T" * 100 + "  "})
        self.change({"id": rec_id, "hidden": True})
        a = self.change({"id": rec_id, "keep": True})
        rec = a.json["recording"]
        self.assertEqual((rec["title"], rec["hidden"], rec["keep"]), ("T" * 80, True, True))
        self.assertNotIn("deletesAt", rec)
        listed = {r["id"]: r for r in self.listing()}[rec_id]
        self.assertNotIn("deletesAt", listed, "kept services never delete themselves")
        self.assertNotIn(rec_id, [r["id"] for r in self.svc.call("GET", "/api/listen/demo/recordings").json["recordings"]],
                         "hidden from listeners")
        self.assertEqual(self.svc.call("GET", "/replay/demo/%s.m3u8" % rec_id).status, 200,
                         "but the booth can still download it")
        self.change({"id": rec_id, "keep": False, "title": ""})
        listed = {r["id"]: r for r in self.listing()}[rec_id]
        self.assertEqual(listed["title"], "")
        self.assertEqual(listed["deletesAt"], year_later_ms(listed["startedAt"]))

        for name, body, status in [
            ("nothing to change", {"id": rec_id}, 400),
            ("hidden not bool", {"id": rec_id, "hidden": "yes"}, 400),
            ("keep not bool", {"id": rec_id, "keep": 1}, 400),
            ("title not text", {"id": rec_id, "title": 7}, 400),
            ("unknown id", {"id": "0123456789abcdef", "hidden": True}, 404),
            ("id is a path", {"id": "../../churches", "remove": True}, 404),
            ("no id", {"keep": True}, 404),
        ]:
            with self.subTest(name):
                a = self.change(body, status)
                self.assertTrue(a.json["error"])

        live = self.svc.start_broadcast("Live now")
        self.svc.upload(live, 0, self.segments[0])
        self.change({"id": live, "remove": True}, 409)
        self.svc.stop_broadcast(live)

        seg_path = "/seg/demo/%s/0.aac" % rec_id
        self.assertEqual(self.svc.call("GET", seg_path).status, 200)
        self.change({"id": rec_id, "remove": True})
        self.assertNotIn(rec_id, [r["id"] for r in self.listing()])
        self.assertEqual(self.svc.call("GET", "/replay/demo/%s.m3u8" % rec_id).status, 404)
        self.assertEqual(self.svc.call("GET", seg_path).status, 404)
        self.assertFalse(os.path.exists(os.path.join(self.svc.data, "churches", "demo", "recordings", rec_id)))


class ProblemReports(ServiceTest):
    def test_report_is_stored_with_its_png(self):
        png = png_bytes(3, 2)
        body = {"note": "The sound cut out.\r\n" + "n" * 5000, "log": "12:00:00  line one\r\n12:00:01  line two",
                "png": base64.b64encode(png).decode(), "version": "0.3.1", "windows": "Debian 12, 2 cores"}
        a = self.svc.booth("POST", "/api/booth/demo/report", body)
        self.assertEqual(a.status, 200, a)
        folder = os.path.join(self.svc.data, "reports", "demo", a.json["id"])
        with open(os.path.join(folder, "screen.png"), "rb") as f:
            self.assertEqual(f.read(), png)
        with open(os.path.join(folder, "log.txt"), "rb") as f:
            self.assertEqual(f.read(), body["log"].encode())
        with open(os.path.join(folder, "note.txt"), "rb") as f:
            self.assertEqual(f.read(), body["note"][:4000].encode())
        with open(os.path.join(folder, "meta.json"), encoding="utf-8") as f:
            saved = json.load(f)
        self.assertEqual((saved["version"], saved["windows"], saved["church"], saved["pngBytes"]),
                         ("0.3.1", "Debian 12, 2 cores", "Demo Church", len(png)))
        self.assertEqual(sorted(os.listdir(folder)), ["log.txt", "meta.json", "note.txt", "screen.png"])

    def test_bad_reports_are_refused(self):
        good = base64.b64encode(png_bytes()).decode()
        cases = [
            ("no png", {"note": "x"}),
            ("empty png", {"png": ""}),
            ("not base64", {"png": "@@@@"}),
            ("base64 of text", {"png": base64.b64encode(b"hello, not a picture").decode()}),
            ("truncated png", {"png": base64.b64encode(png_bytes()[:-12]).decode()}),
            ("png not text", {"png": 5}),
            ("note not text", {"png": good, "note": ["x"]}),
        ]
        before = tree(self.svc.data)
        for name, body in cases:
            with self.subTest(name):
                a = self.svc.booth("POST", "/api/booth/demo/report", body)
                self.assertEqual(a.status, 400, a)
                self.assertTrue(a.json["error"])
        self.assertEqual(tree(self.svc.data), before)


if __name__ == "__main__":
    unittest.main()
