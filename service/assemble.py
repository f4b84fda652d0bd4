"""A broadcast as one file: FFmpeg copies the AAC of its segments into an
MP4 container (.m4a), on a background thread of its own.

The segments go to FFmpeg as they are stored; its AAC reader steps over the
ID3 tag in front of each one. The file is written in a work folder and
moved beside the segments only once it is whole, so a listener never gets
half a file, and a service removed meanwhile simply never gets it.
"""

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading

FFMPEG_SECONDS = 600  # a three-hour service copies in a few seconds; this is only a backstop


class Assembler:
    def __init__(self, store):
        self.store = store
        self.work = os.path.join(store.root, "assembly")
        # Files half made when the service last stopped are made again from the start.
        shutil.rmtree(self.work, ignore_errors=True)
        self._queue = queue.Queue()
        self._pending = set()
        self._lock = threading.Lock()
        self._thread = None

    def queue(self, slug, rec_id):
        key = (slug, rec_id)
        with self._lock:
            if key in self._pending:
                return
            self._pending.add(key)
            if self._thread is None:
                self._thread = threading.Thread(target=self._run, name="assemble", daemon=True)
                self._thread.start()
        self._queue.put(key)

    def _run(self):
        while True:
            slug, rec_id = self._queue.get()
            try:
                self._make(slug, rec_id)
            except Exception as e:  # one bad service must not stop the files of the others
                log("single file for %s/%s failed: %r" % (slug, rec_id, e))
            finally:
                with self._lock:
                    self._pending.discard((slug, rec_id))

    def _make(self, slug, rec_id):
        job = self.store.assembly_job(slug, rec_id)
        if job is None:
            return  # removed, still live or already made since it was asked for
        _, segments = job
        os.makedirs(self.work, exist_ok=True)
        part = os.path.join(self.work, "%s-%s.m4a.part" % (slug, rec_id))
        problem = run_ffmpeg(segments, part)
        if problem:
            remove_quietly(part)
            log("single file for %s/%s failed: %s" % (slug, rec_id, problem))
            return
        size = os.path.getsize(part)
        if self.store.assembly_done(slug, rec_id, part, len(segments)):
            log("single file for %s/%s made: %d segments, %d bytes" % (slug, rec_id, len(segments), size))
        else:
            remove_quietly(part)
            log("single file for %s/%s dropped: the service was removed or changed meanwhile" % (slug, rec_id))


def run_ffmpeg(segments, target):
    """Copies the AAC of SEGMENTS (paths, in order) into the MP4 file TARGET; empty text when
    that worked, else what went wrong."""
    command = ["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y",
               "-f", "aac", "-i", "pipe:0", "-c", "copy", "-movflags", "+faststart",
               "-f", "mp4", target]
    with tempfile.TemporaryFile() as errors:
        try:
            proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=errors)
        except OSError as e:
            return "FFmpeg could not start (%s)" % e
        problem = ""
        try:
            for path in segments:
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError as e:
                    problem = "segment %s could not be read (%s)" % (os.path.basename(path), e.strerror)
                    break
                proc.stdin.write(data)
        except BrokenPipeError:
            pass  # FFmpeg stopped early; its exit status and messages say why
        finally:
            try:
                proc.stdin.close()
            except BrokenPipeError:
                pass
        if problem:
            proc.kill()
            proc.wait()
            return problem
        try:
            code = proc.wait(FFMPEG_SECONDS)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            return "FFmpeg took longer than %d s" % FFMPEG_SECONDS
        errors.seek(0)
        said = errors.read().decode("utf-8", "replace").strip()
    if code != 0:
        return "FFmpeg exited with %d: %s" % (code, said[-500:] or "no message")
    if not os.path.exists(target) or os.path.getsize(target) == 0:
        return "FFmpeg wrote no file"
    return ""


def remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass


def log(text):
    print(text, file=sys.stderr, flush=True)
