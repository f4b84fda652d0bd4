"""What listeners get: playlists FFmpeg plays, segments, files, listener counts."""

import re
import subprocess
import threading
import time
import unittest

from .support import OTHER_CODE, Service, ServiceTest, TWO_CHURCHES, decode, duration_text, make_segments


def playlist_entries(text):
    """(EXTINF value, segment line) pairs of a media playlist."""
    return re.findall(r"#EXTINF:([0-9.]+),\n(\S+)", text)


class Playlists(ServiceTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.segments, cls.adts = make_segments(20)
        cls.reference = decode(cls.adts)

    def test_replay_plays_in_ffmpeg_like_the_joined_frames(self):
        session = self.svc.start_broadcast("Replay me")
        for seq, seg in enumerate(self.segments):
            self.assertEqual(self.svc.upload(session, seq, seg, lv="0900" * 6).status, 200)

        # While live, the replay grows as an event playlist without an end.
        text = self.svc.call("GET", "/replay/demo/%s.m3u8" % session).body.decode()
        self.assertIn("#EXT-X-PLAYLIST-TYPE:EVENT", text)
        self.assertNotIn("#EXT-X-ENDLIST", text)
        self.assertEqual(self.svc.stop_broadcast(session).status, 200)

        a = self.svc.call("GET", "/replay/demo/%s.m3u8" % session)
        self.assertEqual((a.status, a.headers["Content-Type"]), (200, "application/vnd.apple.mpegurl"))
        text = a.body.decode()
        lines = text.splitlines()
        self.assertEqual(lines[:4], ["#EXTM3U", "#EXT-X-VERSION:3", "#EXT-X-TARGETDURATION:7",
                                     "#EXT-X-MEDIA-SEQUENCE:0"])
        self.assertIn("#EXT-X-PLAYLIST-TYPE:VOD", lines)
        self.assertEqual(lines[-1], "#EXT-X-ENDLIST")
        entries = playlist_entries(text)
        self.assertEqual([d for d, _ in entries], [duration_text(f) for _, f in self.segments])
        self.assertEqual([p for _, p in entries],
                         ["/seg/demo/%s/%d.aac" % (session, i) for i in range(len(self.segments))])

        for (_, path), (data, _) in zip(entries, self.segments):
            got = self.svc.call("GET", path)
            self.assertEqual((got.status, got.headers["Content-Type"], got.body), (200, "audio/aac", data))

        played = decode(self.svc.url("/replay/demo/%s.m3u8" % session))
        self.assertEqual(len(played), len(self.reference))
        self.assertTrue(played == self.reference, "FFmpeg hears exactly the uploaded audio")

    def test_live_playlist_plays_while_pieces_arrive(self):
        # The other church, so that no earlier fetch in this class counts as a listener.
        church = {"slug": "grace", "code": OTHER_CODE}
        self.assertEqual(self.svc.call("GET", "/live/grace.m3u8").status, 404, "not live yet")
        session = self.svc.start_broadcast("Live", **church)
        for seq in range(2):
            self.assertEqual(self.svc.upload(session, seq, self.segments[seq], **church).status, 200)

        listener = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-v", "error", "-i", self.svc.url("/live/grace.m3u8?listener=ffmpeg1"),
             "-f", "s16le", "-ac", "2", "-ar", "48000", "pipe:1"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        output = {}
        reader = threading.Thread(target=lambda: output.update(zip(("out", "err"), listener.communicate())))
        reader.start()
        try:
            deadline = time.monotonic() + 20
            while not any("listener=ffmpeg1" in e["path"] for e in self.svc.log_entries()):
                self.assertLess(time.monotonic(), deadline, "FFmpeg never fetched the playlist")
                time.sleep(0.1)
            counts = []
            for seq in range(2, len(self.segments)):
                a = self.svc.upload(session, seq, self.segments[seq], **church)
                self.assertEqual(a.status, 200)
                counts.append(a.json["listeners"])
                time.sleep(1)
            self.assertEqual(counts, [1] * len(counts), "FFmpeg is the one listener")
            self.assertEqual(self.svc.stop_broadcast(session, **church).status, 200)
            reader.join(90)
            self.assertFalse(reader.is_alive(), "FFmpeg did not finish after the end of the broadcast")
        finally:
            if listener.poll() is None:
                listener.kill()
                reader.join()
        self.assertEqual(listener.returncode, 0, output.get("err"))
        self.assertTrue(output["out"] == self.reference, "the live listener heard the whole broadcast")

        polled = self.svc.booth("GET", "/api/booth/grace/chat?after=0", code=OTHER_CODE).json
        self.assertEqual(polled["peak"], 1)
        text = self.svc.call("GET", "/live/grace.m3u8").body.decode()
        self.assertTrue(text.endswith("#EXT-X-ENDLIST\n"), "a broadcast that just ended keeps its end")

    def test_live_playlist_lists_the_newest_ten(self):
        session = self.svc.start_broadcast("Long one")
        seg = self.segments[0]
        for seq in range(13):
            self.assertEqual(self.svc.upload(session, seq, seg).status, 200)
        text = self.svc.call("GET", "/live/demo.m3u8").body.decode()
        self.assertIn("#EXT-X-MEDIA-SEQUENCE:3\n", text)
        self.assertNotIn("#EXT-X-ENDLIST", text)
        self.assertEqual([p for _, p in playlist_entries(text)],
                         ["/seg/demo/%s/%d.aac" % (session, i) for i in range(3, 13)])
        self.svc.stop_broadcast(session)


class ListenerCounts(unittest.TestCase):
    WINDOW = 1.5

    @classmethod
    def setUpClass(cls):
        cls.svc = Service(*TWO_CHURCHES, "--listener-window", str(cls.WINDOW))
        cls.segments, _ = make_segments(7)

    @classmethod
    def tearDownClass(cls):
        cls.svc.close()

    def test_distinct_listeners_in_the_window(self):
        session = self.svc.start_broadcast("Counted")
        fetches = [
            ("/live/demo.m3u8?listener=kitchen", {}),
            ("/live/demo.m3u8?listener=car", {}),
            ("/live/demo.m3u8?listener=kitchen", {}),
            ("/live/demo.m3u8", {"User-Agent": "PhoneA"}),  # no id: address and program
            ("/live/demo.m3u8", {"User-Agent": "PhoneA"}),
            ("/live/demo.m3u8", {"User-Agent": "PhoneB"}),
        ]
        for path, headers in fetches:
            self.assertEqual(self.svc.call("GET", path, headers=headers).status, 200)
        self.assertEqual(self.svc.call("GET", "/live/grace.m3u8").status, 404, "another church is not live")

        a = self.svc.upload(session, 0, self.segments[0])
        self.assertEqual(a.json["listeners"], 4)
        polled = self.svc.booth("GET", "/api/booth/demo/chat?after=0").json
        self.assertEqual(polled["peak"], 4)

        time.sleep(self.WINDOW + 0.5)
        self.assertEqual(self.svc.call("GET", "/live/demo.m3u8?listener=car").status, 200)
        a = self.svc.upload(session, 1, self.segments[0])
        self.assertEqual(a.json["listeners"], 1, "only the car listened lately")
        self.svc.stop_broadcast(session)

        rec = [r for r in self.svc.booth("GET", "/api/booth/demo/recordings").json["recordings"]
               if r["id"] == session][0]
        self.assertEqual((rec["peak"], rec["unique"]), (4, 4))
        self.assertEqual(self.svc.call("GET", "/live/demo.m3u8?listener=bad/id").status, 400)


if __name__ == "__main__":
    unittest.main()
