"""Control characters (U+0000-U+001F, U+007F) never get in: names, messages and titles
lose them as they arrive; a message keeps its line breaks."""

import subprocess

from .support import ROOT, SERVER, ServiceTest, make_segments

DIRTY = "A\x00b\x07c\td\x1b[31me\x7ff\r\ng\x1f"
# What each kind of text keeps: on one line (white space becomes a space), or with line breaks.
ONE_LINE = "Abc d[31mef g"
MESSAGE = "Abc d[31mef\ng"


class ControlCharacters(ServiceTest):
    def test_texts_lose_control_characters_as_they_arrive(self):
        svc = self.svc
        svc.booth("POST", "/api/booth/demo/settings", {"chatOn": True})
        a = svc.booth("POST", "/api/booth/demo/start", {"title": DIRTY})
        session = a.json["session"]
        self.assertEqual(a.json["title"], ONE_LINE)
        segments, _ = make_segments(7)
        svc.upload(session, 0, segments[0])
        self.assertEqual(svc.call("GET", "/api/listen/demo").json["title"], ONE_LINE)
        self.assertEqual(svc.booth("POST", "/api/booth/demo/title", {"session": session, "title": DIRTY + "2"}).json,
                         {"title": ONE_LINE + "2"})

        self.assertEqual(svc.call("POST", "/api/listen/demo/chat",
                                  {"name": DIRTY, "text": DIRTY, "listener": "ann"}).status, 200)
        self.assertEqual(svc.booth("POST", "/api/booth/demo/chat", {"text": DIRTY}).status, 200)
        msgs = svc.call("GET", "/api/listen/demo/chat?after=0").json["msgs"]
        self.assertEqual([(m["name"], m["text"]) for m in msgs],
                         [(ONE_LINE, MESSAGE), ("Demo Church", MESSAGE)])
        # Nothing but control characters is nothing: an empty message, the default name.
        self.assertEqual(svc.call("POST", "/api/listen/demo/chat",
                                  {"name": "\x00\x01", "text": "\x00\x1b\x7f", "listener": "bob"}).status, 400)
        self.assertEqual(svc.call("POST", "/api/listen/demo/chat",
                                  {"name": "\x00\x01", "text": "hi", "listener": "bob"}).status, 200)
        self.assertEqual(svc.call("GET", "/api/listen/demo/chat?after=0").json["msgs"][-1]["name"], "Listener")
        svc.stop_broadcast(session)

        a = svc.booth("POST", "/api/booth/demo/recording", {"id": session, "title": DIRTY})
        self.assertEqual(a.json["recording"]["title"], ONE_LINE)
        a = svc.booth("POST", "/api/booth/demo/file?title=%s&when=%s" % ("A%00b%0Dc", "May%0A1%1B"),
                      b"\xff\xfb" + bytes(100), ctype="audio/mpeg")
        self.assertEqual((a.json["recording"]["title"], a.json["recording"]["when"]), ("Ab c", "May 1"))
        self.assertNotIn(b"\\u00", svc.booth("GET", "/api/booth/demo/recordings").body)

    def test_a_church_name_with_control_characters_is_refused(self):
        for name in ("Grace\x07Chapel", "Grace\x1bChapel", "Grace\x7f"):
            with self.subTest(name=name):
                done = subprocess.run([*SERVER, "--church", "GRACE7:grace:" + name],
                                      capture_output=True, text=True, timeout=30, cwd=ROOT)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("control characters", done.stderr)
