"""What listeners hear, proved by the service: each accepted segment is decoded with FFmpeg
and measured off the request thread; the segment replies carry the newest finding as
"heard", the admin path lists them all, and the stop call's loudness is kept with the
recording."""

import subprocess
import time
import unittest

from .support import (FRAMES_PER_SEGMENT, ServiceTest, id3_tag, split_adts, TICKS_PER_FRAME)

WAIT_SECONDS = 30
TONE_DB = -12.04


def encoded(source, seconds, volume_db):
    """ADTS bytes of a lavfi SOURCE (stereo, 48 kHz) at a gain, from FFmpeg's AAC encoder."""
    return subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-t", str(seconds), "-i", source,
         "-af", "pan=stereo|c0=c0|c1=c0,volume=%gdB" % volume_db, "-ac", "2", "-ar", "48000", "-c:a", "aac", "-b:a", "160k",
         "-f", "adts", "-"], check=True, stdout=subprocess.PIPE).stdout


def segments_of(adts):
    """Whole segments only: a last one of a frame or two holds only the encoder's tail."""
    frames = split_adts(adts)
    frames = frames[:len(frames) - len(frames) % FRAMES_PER_SEGMENT]
    return [(id3_tag(first * TICKS_PER_FRAME) + b"".join(frames[first:first + FRAMES_PER_SEGMENT]),
             len(frames[first:first + FRAMES_PER_SEGMENT]))
            for first in range(0, len(frames), FRAMES_PER_SEGMENT)]


class Proof(ServiceTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A 1 kHz tone whose level the test sets: sine's own amplitude is 1/8.
        cls.tone = encoded("sine=frequency=1000:sample_rate=48000", 18.048, 6.0)
        cls.silence = encoded("anullsrc=r=48000:cl=stereo", 18.048, 0.0)
        cls.loud = encoded("sine=frequency=1000:sample_rate=48000", 6.016, 24.0)

    def upload_until_heard(self, session, segments, first_seq):
        """Uploads SEGMENTS from FIRST_SEQ, then repeats the last one (answered, not stored
        again) until the reply's "heard" names it; returns the replies' "heard" values."""
        heard = []
        for k, seg in enumerate(segments):
            a = self.svc.upload(session, first_seq + k, seg)
            self.assertEqual(a.status, 200, a)
            heard.append(a.json.get("heard"))
        last = first_seq + len(segments) - 1
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            a = self.svc.upload(session, last, segments[-1])
            self.assertEqual(a.status, 200, a)
            heard.append(a.json.get("heard"))
            if heard[-1] and heard[-1]["seq"] == last:
                return heard
            time.sleep(0.1)
        self.fail("the service never reported segment %d: %r" % (last, heard[-3:]))

    def test_a_tone_reads_back_at_its_loudness_and_silence_counts_in_a_row(self):
        session = self.svc.start_broadcast("Proof")
        heard = self.upload_until_heard(session, segments_of(self.tone), 0)
        self.assertIsNone(heard[0], "nothing is known before the first segment is decoded")
        latest = heard[-1]
        # A 1 kHz sine on both sides reads its peak level in LUFS: 1/8 raised 6 dB is -12.04.
        self.assertAlmostEqual(latest["lufs"], TONE_DB, delta=0.5)
        self.assertFalse(latest["silent"])
        self.assertFalse(latest["clipped"])
        self.assertEqual(latest["silentRun"], 0)
        self.assertAlmostEqual(latest["truePeakDbtp"], TONE_DB, delta=0.5)

        heard = self.upload_until_heard(session, segments_of(self.silence), 3)
        latest = heard[-1]
        self.assertTrue(latest["silent"])
        self.assertEqual(latest["lufs"], -100.0)
        self.assertEqual(latest["silentRun"], 3, "three silent segments in a row")

        heard = self.upload_until_heard(session, segments_of(self.loud), 6)
        self.assertEqual((heard[-1]["silent"], heard[-1]["clipped"], heard[-1]["silentRun"]), (False, True, 0),
                         "a tone driven past full scale is heard clipped, and sound ends the silent run")

        report = self.svc.admin("GET", "/proof?slug=demo")
        self.assertEqual(report["id"], session)
        self.assertEqual([s["seq"] for s in report["segments"]], list(range(7)))
        self.assertEqual([s["silent"] for s in report["segments"]], [False] * 3 + [True] * 3 + [False])
        self.assertEqual(report["latest"]["seq"], 6)
        state = [c for c in self.svc.admin("GET", "/state")["churches"] if c["slug"] == "demo"][0]
        self.assertEqual(state["heard"]["seq"], 6)

        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/stop",
                                        {"session": session, "lufs": -17.24, "truePeakDbtp": -3.0}).status, 200)
        listed = [r for r in self.svc.booth("GET", "/api/booth/demo/recordings").json["recordings"]
                  if r["id"] == session][0]
        self.assertEqual((listed["lufs"], listed["truePeakDbtp"]), (-17.2, -3.0))
        self.assertEqual(self.svc.admin("GET", "/proof?slug=demo&id=" + session)["loudness"],
                         {"lufs": -17.2, "truePeakDbtp": -3.0})

    def test_a_stop_without_loudness_lists_none_and_a_bad_one_is_refused(self):
        session = self.svc.start_broadcast("No measure", slug="grace", code="GRACE7")
        self.assertEqual(self.svc.upload(session, 0, segments_of(self.loud)[0], slug="grace", code="GRACE7").status,
                         200)
        for body, status in (({"session": session, "lufs": "loud", "truePeakDbtp": -1}, 400),
                             ({"session": session, "lufs": -17, "truePeakDbtp": 99}, 400),
                             ({"session": session, "lufs": True, "truePeakDbtp": -1}, 400),
                             ({"session": session}, 200)):
            a = self.svc.booth("POST", "/api/booth/grace/stop", body, code="GRACE7")
            self.assertEqual(a.status, status, (body, a))
        listed = [r for r in self.svc.booth("GET", "/api/booth/grace/recordings", code="GRACE7").json["recordings"]
                  if r["id"] == session][0]
        self.assertNotIn("lufs", listed)


if __name__ == "__main__":
    unittest.main()
