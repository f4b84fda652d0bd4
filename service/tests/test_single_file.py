"""A broadcast as one .m4a file: made by FFmpeg when the service is kept or the admin
path asks, listed as "file", served at /file/, and a failure that leaves it out."""

import json
import os
import subprocess
import time
import unittest

from .support import TWO_CHURCHES, Service, ServiceTest, decode, make_segments

WAIT_SECONDS = 60


class SingleFile(ServiceTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.segments, cls.adts = make_segments(20)
        cls.reference = decode(cls.adts)

    def broadcast(self, title, stop=True):
        session = self.svc.start_broadcast(title)
        for seq, seg in enumerate(self.segments):
            self.assertEqual(self.svc.upload(session, seq, seg).status, 200)
        if stop:
            self.assertEqual(self.svc.stop_broadcast(session).status, 200)
        return session

    def listed(self, rec_id):
        recs = self.svc.booth("GET", "/api/booth/demo/recordings").json["recordings"]
        return next(r for r in recs if r["id"] == rec_id)

    def wait_for_file(self, rec_id):
        deadline = time.monotonic() + WAIT_SECONDS
        while not self.listed(rec_id)["file"]:
            self.assertLess(time.monotonic(), deadline, "no single file after %d s" % WAIT_SECONDS)
            time.sleep(0.1)

    def check_file(self, rec_id):
        a = self.svc.call("GET", "/file/demo/%s" % rec_id)
        self.assertEqual((a.status, a.headers["Content-Type"]), (200, "audio/mp4"))
        self.assertEqual(a.body[4:8], b"ftyp", "an MP4 file")
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate",
             "-of", "default=noprint_wrappers=1", self.svc.url("/file/demo/%s" % rec_id)],
            capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual(sorted(probe), ["channels=2", "codec_name=aac", "sample_rate=48000"])
        played = decode(self.svc.url("/file/demo/%s" % rec_id))
        self.assertTrue(played == self.reference, "the file holds exactly the broadcast's audio, "
                        "with no ID3 tag heard as noise (%d vs %d bytes)" % (len(played), len(self.reference)))

    def test_keeping_a_service_makes_its_file(self):
        rec_id = self.broadcast("Kept")
        self.assertFalse(self.listed(rec_id)["file"])
        self.assertEqual(self.svc.call("GET", "/file/demo/%s" % rec_id).status, 404)
        a = self.svc.booth("POST", "/api/booth/demo/recording", {"id": rec_id, "keep": True})
        self.assertEqual(a.status, 200, a)
        self.wait_for_file(rec_id)
        self.check_file(rec_id)
        self.assertIn("single file for demo/%s made" % rec_id, self.svc.stderr())
        # The broadcast still replays as a playlist too.
        self.assertEqual(self.svc.call("GET", "/replay/demo/%s.m3u8" % rec_id).status, 200)

    def test_kept_while_live_gets_its_file_when_it_ends(self):
        rec_id = self.broadcast("Kept early", stop=False)
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/recording", {"id": rec_id, "keep": True}).status, 200)
        time.sleep(0.5)
        self.assertFalse(self.listed(rec_id)["file"], "no file while live: it would miss the end")
        self.assertEqual(self.svc.stop_broadcast(rec_id).status, 200)
        self.wait_for_file(rec_id)
        self.check_file(rec_id)

    def test_admin_path_asks_for_a_file(self):
        rec_id = self.broadcast("Asked")
        cases = [
            ({"slug": "demo", "id": "0123456789abcdef"}, 404),
            ({"slug": "nowhere", "id": rec_id}, 404),
            ({"slug": "demo"}, 400),
        ]
        for body, status in cases:
            with self.subTest(body=body):
                self.assertEqual(self.svc.admin_call("POST", "/file", body).status, status)
        a = self.svc.admin_call("POST", "/file", {"slug": "demo", "id": rec_id})
        self.assertEqual((a.status, a.json["queued"]), (200, True))
        self.wait_for_file(rec_id)
        self.check_file(rec_id)
        self.assertFalse(self.listed(rec_id)["keep"])
        a = self.svc.admin_call("POST", "/file", {"slug": "demo", "id": rec_id})
        self.assertEqual(a.json, {"queued": False, "file": True}, "made once")

    def test_the_church_page_asks_for_a_file(self):
        live = self.broadcast("Still on", stop=False)
        a = self.svc.booth("POST", "/api/booth/demo/recording", {"id": live, "file": True, "hidden": True})
        self.assertEqual(a.status, 409, "no file of a broadcast that has not ended")
        self.assertFalse(self.listed(live)["hidden"], "a refused change changes nothing")
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/recording", {"id": live, "file": "yes"}).status, 400)
        self.svc.stop_broadcast(live)
        a = self.svc.booth("POST", "/api/booth/demo/recording", {"id": live, "file": True})
        self.assertEqual(a.status, 200, a)
        self.wait_for_file(live)
        self.check_file(live)
        self.assertFalse(self.listed(live)["keep"])
        a = self.svc.call("GET", "/file/demo/%s?download=1" % live)
        self.assertEqual(a.headers["Content-Disposition"],
                         "attachment; filename=\"Demo Church - Still on.m4a\"; "
                         "filename*=UTF-8''Demo%20Church%20-%20Still%20on.m4a")

    def test_byte_ranges_let_players_seek(self):
        data = bytes(range(256)) * 40
        a = self.svc.booth("POST", "/api/booth/demo/file?title=Ranges&seconds=60", data, ctype="audio/mp4")
        self.assertEqual(a.status, 200, a)
        path = "/file/demo/%s" % a.json["recording"]["id"]
        size = len(data)
        cases = [
            # Range header, status, body, Content-Range
            (None, 200, data, None),
            ("bytes=0-9", 206, data[:10], "bytes 0-9/%d" % size),
            ("bytes=100-", 206, data[100:], "bytes 100-%d/%d" % (size - 1, size)),
            ("bytes=-5", 206, data[-5:], "bytes %d-%d/%d" % (size - 5, size - 1, size)),
            ("bytes=10-99999999", 206, data[10:], "bytes 10-%d/%d" % (size - 1, size)),
            ("bytes=%d-" % size, 416, b"", "bytes */%d" % size),
            ("bytes=5-2", 416, b"", "bytes */%d" % size),
            ("bytes=0-1,4-5", 200, data, None),  # several ranges: the whole file
            ("items=0-1", 200, data, None),
            ("bytes=-", 200, data, None),
        ]
        for header, status, body, content_range in cases:
            with self.subTest(header=header):
                got = self.svc.call("GET", path, headers={"Range": header} if header else {})
                self.assertEqual((got.status, got.body), (status, body))
                self.assertEqual(got.headers["Content-Range"], content_range)
                self.assertEqual(got.headers["Accept-Ranges"], "bytes")

    def test_a_failure_leaves_file_false_and_is_logged(self):
        rec_id = self.broadcast("Damaged")
        # A segment lost on disk: FFmpeg cannot make a whole file of it.
        os.remove(os.path.join(self.svc.data, "churches", "demo", "recordings", rec_id, "seg", "1.aac"))
        self.assertEqual(self.svc.admin_call("POST", "/file", {"slug": "demo", "id": rec_id}).status, 200)
        deadline = time.monotonic() + WAIT_SECONDS
        while "single file for demo/%s failed" % rec_id not in self.svc.stderr():
            self.assertLess(time.monotonic(), deadline, "the failure was never logged")
            time.sleep(0.1)
        self.assertFalse(self.listed(rec_id)["file"])
        self.assertEqual(self.svc.call("GET", "/file/demo/%s" % rec_id).status, 404)
        self.assertEqual(os.listdir(os.path.join(self.svc.data, "assembly")), [], "no half file is left")

    def test_removing_a_service_drops_its_file(self):
        rec_id = self.broadcast("Gone")
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/recording", {"id": rec_id, "keep": True}).status, 200)
        self.wait_for_file(rec_id)
        a = self.svc.booth("POST", "/api/booth/demo/recording", {"id": rec_id, "remove": True})
        self.assertEqual(a.status, 200)
        self.assertEqual(self.svc.call("GET", "/file/demo/%s" % rec_id).status, 404)



class AfterARestart(unittest.TestCase):
    def test_kept_services_get_their_file_when_the_service_starts_again(self):
        svc = Service(*TWO_CHURCHES)
        try:
            segments, _ = make_segments(14)
            ids = []
            for title in ("Kept offline", "File lost"):
                session = svc.start_broadcast(title)
                for seq, seg in enumerate(segments):
                    self.assertEqual(svc.upload(session, seq, seg).status, 200)
                svc.stop_broadcast(session)
                ids.append(session)
            self.assertEqual(svc.stop(), 0)
            # As if the service had stopped before making either file: one kept without its
            # file, one that says it has a file the disk lost.
            for rec_id, change in zip(ids, ({"keep": True}, {"keep": True, "assembled": True})):
                meta_path = os.path.join(svc.data, "churches", "demo", "recordings", rec_id, "meta.json")
                with open(meta_path, encoding="utf-8") as f:
                    meta = json.load(f)
                meta.update(change)
                with open(meta_path, "w", encoding="utf-8") as f:
                    json.dump(meta, f)
            svc.start()
            for rec_id in ids:
                deadline = time.monotonic() + WAIT_SECONDS
                while svc.call("GET", "/file/demo/%s" % rec_id).status != 200:
                    self.assertLess(time.monotonic(), deadline, "no file for %s after a restart" % rec_id)
                    time.sleep(0.1)
            self.assertEqual(svc.stop(), 0)
            self.assertNotIn("Traceback", svc.stderr())
        finally:
            svc.close()


if __name__ == "__main__":
    unittest.main()
