"""The store's earlier services: listing and changing them, files uploaded whole, the
yearly sweep, and turning an ended broadcast into one file."""

import os
import shutil

from ..assemble import Assembler
from ..model import ApiError, ASSEMBLED_NAME, FILE_TYPES, clean_title, listed_recording, now_ms, one_line


class Recordings:
    """Every church's recordings once they are there, and the single files of broadcasts."""

    def __init__(self, lock, disk, churches, listening, proof):
        self.lock, self.disk, self.churches = lock, disk, churches
        self.listening, self.proof = listening, proof
        self.root = disk.root
        self.assembler = Assembler(self)

    def recordings(self, church):
        with self.lock:
            recs = sorted((r for r in church.recordings.values() if r.listed()),
                          key=lambda r: r.started_at, reverse=True)
            return {"recordings": [r.describe() for r in recs]}

    def public_recordings(self, church):
        with self.lock:
            recs = sorted((r for r in church.recordings.values()
                           if r.listed() and not r.hidden and (not r.live or self.listening.gone(r))),
                          key=lambda r: r.started_at, reverse=True)
            return {"recordings": [{k: v for k, v in r.describe().items()
                                    if k in ("id", "title", "startedAt", "seconds", "when", "file")}
                                   for r in recs]}

    def change(self, church, body):
        with self.lock:
            rec = listed_recording(church, body.get("id"))
            keys = [k for k in ("hidden", "keep", "remove", "title", "file") if k in body]
            if not keys:
                raise ApiError(400, "Say what to change: \"hidden\", \"keep\", \"remove\" or \"title\".")
            for key in ("hidden", "keep", "remove", "file"):
                if key in body and not isinstance(body[key], bool):
                    raise ApiError(400, "\"%s\" must be true or false." % key)
            if body.get("file") and rec.live:
                raise ApiError(409, "That service is still live. Its file can be made when it ends.")
            if body.get("remove"):
                if rec.live:
                    raise ApiError(409, "That service is still live. End the broadcast first.")
                del church.recordings[rec.id]
                shutil.rmtree(rec.folder, ignore_errors=True)
                self.proof.forget(church.slug, rec.id)
                self.listening.unpublish(church, rec)
                self.listening.publish(church)
                return {"ok": True, "removed": rec.id}
            with self.disk.keeping(rec):
                if "title" in body:
                    rec.title = clean_title(body["title"])
                if "hidden" in body:
                    rec.hidden = body["hidden"]
                if "keep" in body:
                    rec.keep = body["keep"]
                self.disk.save_record(rec)
            if body.get("file"):
                # The church page's "Make a download file": the single file, kept or not.
                self.queue_assembly(church, rec)
            self.assemble_if_kept(church, rec)
            return {"ok": True, "recording": rec.describe()}

    def add_file(self, church, data, content_type, title, when, seconds):
        with self.lock, self.disk.keeping(church):
            ext = FILE_TYPES.get(content_type)
            if ext is None:
                raise ApiError(415, "Upload an .m4a, .aac or .mp3 file.")
            if not data:
                raise ApiError(400, "The file is empty.")
            rec = self.disk.new_recording(church, title=clean_title(title), startedAt=now_ms(),
                                      state="ended", fileExt=ext, when=one_line(when).strip()[:80],
                                      fileSeconds=seconds)
            with open(rec.file_path(), "wb") as f:
                f.write(data)
            self.disk.save_record(rec)
            return {"recording": rec.describe()}

    def sweep(self):
        """Delete services whose year is up and that are not kept; returns how many went."""
        with self.lock:
            now = now_ms()
            gone = 0
            for church in self.churches.values():
                for rec in list(church.recordings.values()):
                    if not rec.live and not rec.keep and rec.deletes_at() <= now:
                        del church.recordings[rec.id]
                        shutil.rmtree(rec.folder, ignore_errors=True)
                        self.listening.unpublish(church, rec)
                        gone += 1
            return gone

    # ----- broadcasts as one file -----

    def assemble_if_kept(self, church, rec):
        if rec.keep:
            self.queue_assembly(church, rec)

    def queue_assembly(self, church, rec):
        """Asks for REC's single file when it is an ended broadcast without one; True if asked."""
        if rec.is_file or rec.assembled or rec.live or not rec.segments:
            return False
        self.assembler.queue(church.slug, rec.id)
        return True

    def assemble(self, slug, rec_id):
        """The admin path's request for a single file; {"queued": bool}."""
        with self.lock:
            church = self.churches.church(slug)
            rec = listed_recording(church, rec_id)
            if rec.live:
                raise ApiError(409, "That service is still live; its file is made when it ends.")
            return {"queued": self.queue_assembly(church, rec), "file": rec.has_single_file}

    def assembly_job(self, slug, rec_id):
        """What the assembler needs, taken under the lock: (folder, segment paths) or None."""
        with self.lock:
            church = self.churches.get(slug)
            rec = church.recordings.get(rec_id) if church else None
            if rec is None or rec.is_file or rec.assembled or rec.live or not rec.segments:
                return None
            return rec.folder, [rec.segment_path(seq) for seq, _, _ in rec.segments]

    def assembly_done(self, slug, rec_id, part_path, segment_count):
        """Puts the finished file in place, unless the service was removed or grew meanwhile."""
        with self.lock:
            church = self.churches.get(slug)
            rec = church.recordings.get(rec_id) if church else None
            if rec is None or rec.live or len(rec.segments) != segment_count:
                return False
            os.replace(part_path, os.path.join(rec.folder, ASSEMBLED_NAME))
            rec.assembled = True
            self.disk.save_record(rec)
            return True
