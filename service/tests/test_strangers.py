"""What a stranger sends cannot break a broadcast: texts that cannot be stored, counters
that would rewrite the broadcast's record, a flood of new listener ids."""

import json
import os
import re
import struct
import time
import unittest
import zlib

from .support import Service, TWO_CHURCHES, id3_tag, make_segments

# Valid JSON that Python reads into texts holding a lone UTF-16 surrogate: no UTF-8 file can
# keep such a text, so a store that takes it in as it is can save nothing after it.
LONE_SURROGATES = [
    ("high alone", '"a\\ud800b"', "a\ufffdb"),
    ("low alone", '"\\udc00 amen"', "\ufffd amen"),
    ("pair reversed", '"\\udc00\\ud800"', "\ufffd\ufffd"),
    ("a proper pair stays", '"praise \\ud83d\\ude4f"', "praise \U0001F64F"),
]


class Restartable(unittest.TestCase):
    def setUp(self):
        self.svc = Service(*TWO_CHURCHES)
        self.addCleanup(self.svc.close)
        self.segments, _ = make_segments(19)  # three whole segments and a short one

    def raw_json(self, method, path, text, **kw):
        """TEXT as the body, byte for byte (json.dumps would not write what a stranger can)."""
        return self.svc.call(method, path, text.encode("ascii"), ctype="application/json", **kw)


class LoneSurrogates(Restartable):
    def test_a_text_no_file_can_hold_never_breaks_the_broadcast(self):
        svc = self.svc
        session = svc.start_broadcast("Evening")
        self.assertEqual(svc.booth("POST", "/api/booth/demo/settings", {"chatOn": True}).status, 200)
        self.assertEqual(svc.upload(session, 0, self.segments[0]).status, 200)
        sent = {}
        for i, (case, text, kept) in enumerate(LONE_SURROGATES):
            with self.subTest(case):
                a = self.raw_json("POST", "/api/listen/demo/chat",
                                  '{"name": %s, "text": %s, "listener": "pew%d"}' % (text, text, i),
                                  source="127.4.0.%d" % (i + 1))
                self.assertEqual(a.status, 200, a)
                sent[a.json["n"]] = kept
        # The booth's own texts: a title and a message.
        a = self.raw_json("POST", "/api/booth/demo/title", '{"session": "%s", "title": "x\\ud800y"}' % session,
                          headers={"x-booth-code": "DEMO2024"})
        self.assertEqual((a.status, a.json.get("title")), (200, "x\ufffdy"), a)
        a = self.raw_json("POST", "/api/booth/demo/chat", '{"text": "welcome \\udfff"}',
                          headers={"x-booth-code": "DEMO2024"})
        self.assertEqual(a.status, 200, a)
        sent[a.json["n"]] = "welcome \ufffd"

        # Everything after them is stored as before: hearts, chat, every segment.
        self.assertEqual(svc.call("POST", "/api/listen/demo/heart", {"listener": "pew9"}).status, 200)
        for seq in (1, 2):
            self.assertEqual(svc.upload(session, seq, self.segments[seq]).status, 200)
        polled = svc.booth("GET", "/api/booth/demo/chat?after=0").json
        self.assertEqual({m["n"]: m["text"] for m in polled["msgs"]}, sent)
        self.assertEqual({m["name"] for m in polled["msgs"] if not m["booth"]}, set(sent.values()) - {"welcome \ufffd"})

        # ...and on disk: after a restart the broadcast holds its three segments, its
        # messages and its heart, and is still live until its booth stops it.
        self.assertEqual(svc.stop(), 0)
        svc.start()
        rec = svc.booth("GET", "/api/booth/demo/recordings").json["recordings"][0]
        self.assertEqual((rec["id"], rec["live"], round(rec["seconds"], 3), rec["hearts"], rec["title"]),
                         (session, True, 18.048, 1, "x\ufffdy"))
        polled = svc.booth("GET", "/api/booth/demo/chat?after=0").json
        self.assertEqual({m["n"]: m["text"] for m in polled["msgs"]}, sent)
        self.assertEqual(svc.stop_broadcast(session).status, 200)
        self.assertNotIn("Traceback", svc.stderr())

    def test_a_save_that_fails_changes_nothing_and_says_so(self):
        svc = self.svc
        session = svc.start_broadcast("Morning")
        self.assertEqual(svc.booth("POST", "/api/booth/demo/settings", {"chatOn": True}).status, 200)
        meta = os.path.join(svc.data, "churches", "demo", "recordings", session, "meta.json")
        # The broadcast's record cannot be replaced: a folder stands where its new copy goes.
        os.mkdir(meta + ".tmp")
        try:
            a = svc.call("POST", "/api/listen/demo/chat", {"name": "Ann", "text": "lost?", "listener": "pew1"})
            self.assertEqual(a.status, 500, a)
            self.assertTrue(a.json["error"])
            a = svc.booth("POST", "/api/booth/demo/title", {"session": session, "title": "Renamed"})
            self.assertEqual(a.status, 500, a)
            # Memory holds what the disk holds: no message, the old name.
            self.assertEqual(svc.booth("GET", "/api/booth/demo/chat?after=0").json["msgs"], [])
            rec = svc.booth("GET", "/api/booth/demo/recordings").json
            self.assertEqual([r["title"] for r in rec["recordings"] if r["id"] == session], [])  # no segment yet
            self.assertEqual(svc.admin("GET", "/state")["churches"][0]["title"], "Morning")
        finally:
            os.rmdir(meta + ".tmp")
        with open(meta, encoding="utf-8") as f:
            saved = json.load(f)
        self.assertEqual((saved["title"], saved["chat"]), ("Morning", []))
        # Once the disk takes it again, so does the service.
        a = svc.call("POST", "/api/listen/demo/chat", {"name": "Ann", "text": "here", "listener": "pew1"})
        self.assertEqual(a.status, 200, a)
        self.assertEqual([m["text"] for m in svc.booth("GET", "/api/booth/demo/chat?after=0").json["msgs"]],
                         ["here"])
        svc.stop_broadcast(session)


class Counters(Restartable):
    def test_hearts_and_new_listeners_never_rewrite_the_broadcasts_record(self):
        svc = self.svc
        session = svc.start_broadcast("Counted")
        self.assertEqual(svc.upload(session, 0, self.segments[0]).status, 200)
        meta = os.path.join(svc.data, "churches", "demo", "recordings", session, "meta.json")
        before = os.stat(meta)
        for i in range(20):
            self.assertEqual(svc.call("GET", "/live/demo.m3u8?listener=pew%d" % i, source="127.5.0.%d" % (i + 1))
                             .status, 200)
            self.assertEqual(svc.call("POST", "/api/listen/demo/heart", {"listener": "pew%d" % i}).status, 200)
        after = os.stat(meta)
        self.assertEqual((after.st_mtime_ns, after.st_size), (before.st_mtime_ns, before.st_size))
        polled = svc.booth("GET", "/api/booth/demo/chat?after=0").json
        self.assertEqual((polled["hearts"], polled["peak"]), (20, 20))
        # Kept all the same: after a restart the counts are there.
        self.assertEqual(svc.stop(), 0)
        svc.start()
        rec = svc.booth("GET", "/api/booth/demo/recordings").json["recordings"][0]
        self.assertEqual((rec["hearts"], rec["peak"], rec["unique"]), (20, 20, 20))
        svc.stop_broadcast(session)

    def test_one_address_cannot_make_up_a_crowd(self):
        svc = self.svc
        session = svc.start_broadcast("Inflated")
        for i in range(200):
            svc.call("GET", "/live/demo.m3u8?listener=fake%d" % i, source="127.5.1.1")
        for i in range(10):
            svc.call("GET", "/api/listen/demo?listener=real%d&playing=1" % i, source="127.5.2.%d" % (i + 1))
        listeners = svc.upload(session, 0, self.segments[0]).json["listeners"]
        self.assertGreaterEqual(listeners, 10, "every other address is counted")
        self.assertLess(listeners, 10 + 64 + 10, "one address made up %d listeners" % (listeners - 10))
        svc.stop_broadcast(session)


def peak_memory_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1)) / 1024


def damaged_frames(size, payload=9):
    """SIZE bytes of ADTS frames whose headers are right and whose audio is noise: each one
    makes FFmpeg say something."""
    frames, length = [], payload + 7
    for _ in range(size // length):
        header = bytes([0xFF, 0xF1, 0x50, 0x80 | (length >> 11) & 3, (length >> 3) & 0xFF,
                        (length & 7) << 5 | 0x1F, 0xFC])
        frames.append(header + os.urandom(payload))
    return id3_tag(0) + b"".join(frames)


def picture_tag(size):
    """An ID3 tag holding a picture (a PNG of SIZE bytes that claims 20000 x 20000 pixels)."""
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    def synchsafe(n):
        return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", os.urandom(size)) + chunk(b"IEND", b""))
    body = b"\x00image/png\x00\x03\x00" + png
    frame = b"APIC" + synchsafe(len(body)) + b"\x00\x00" + body
    return b"ID3\x04\x00\x00" + synchsafe(len(frame)) + frame


class ProofLimits(Restartable):
    """The loudness proof tells the booth only what it found in what listeners get now."""

    def upload_until(self, session, seq, segment, done, dur="6.016", seconds=60):
        """Uploads segment SEQ, then repeats it (answered, not stored again) until DONE(reply)
        holds; returns that reply's JSON."""
        deadline = time.monotonic() + seconds
        while True:
            a = self.svc.upload(session, seq, segment, dur=dur)
            self.assertEqual(a.status, 200, a)
            if done(a.json):
                return a.json
            self.assertLess(time.monotonic(), deadline, "no such reply for segment %d: %r" % (seq, a.json))
            time.sleep(0.1)

    def heard_seq(self, seq):
        return lambda reply: (reply.get("heard") or {}).get("seq") == seq

    def test_a_segment_that_cannot_be_decoded_takes_back_the_claim(self):
        svc = self.svc
        session = svc.start_broadcast("Damaged")
        self.upload_until(session, 0, self.segments[0], self.heard_seq(0))
        before = peak_memory_mb(svc.proc.pid)
        damaged = damaged_frames(4 * 1024 * 1024)

        def no_claim(reply):
            latest = svc.admin("GET", "/proof?slug=demo")["latest"]
            return latest == {"seq": 1, "problem": "could not decode"} and "heard" not in reply
        self.upload_until(session, 1, (damaged, 282), no_claim)
        # FFmpeg's many messages about it were never held whole.
        self.assertLess(peak_memory_mb(svc.proc.pid) - before, 30)
        # The next good segment is told again.
        self.assertEqual(self.upload_until(session, 2, self.segments[1], self.heard_seq(2))["heard"]["silent"], False)

    def test_only_the_audio_is_decoded(self):
        svc = self.svc
        session = svc.start_broadcast("Picture")
        data, frames = self.segments[0]
        with_picture = picture_tag(1024 * 1024) + data[len(id3_tag(0)):]
        heard = self.upload_until(session, 0, (with_picture, frames), self.heard_seq(0))["heard"]
        self.assertEqual((heard["silent"], heard["clipped"]), (False, False))
        self.assertGreater(heard["lufs"], -30)

    def test_a_finding_goes_stale_after_two_segment_lengths(self):
        svc = self.svc
        session = svc.start_broadcast("Short pieces")
        # Half-second segments (as the booth says): a finding is news for a second.
        self.upload_until(session, 0, self.segments[0], self.heard_seq(0), dur="0.500")
        time.sleep(1.5)
        a = svc.upload(session, 0, self.segments[0], dur="0.500")
        self.assertEqual(a.status, 200, a)
        self.assertNotIn("heard", a.json)
        self.upload_until(session, 1, self.segments[1], self.heard_seq(1), dur="0.500")


if __name__ == "__main__":
    unittest.main()
