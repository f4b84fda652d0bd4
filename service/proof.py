"""What listeners will hear, proved from their side: every accepted segment is
decoded by FFmpeg, as a listener's player decodes it, and measured (EBU R128
integrated loudness and true peak, the sample peak), on a thread of its own so
that no upload waits for it.

A segment is "silent" when it holds no sound a listener could hear (below
-60 LUFS, or every sample below -70 dBFS: the booth's own rule for dead air)
and "clipped" when its decoded samples reach full scale. The newest finding of
a broadcast goes back in each segment's reply as "heard", with the number of
silent segments in a row, so the booth can tell its operator what listeners
actually get; the admin path lists every finding.
"""

import collections
import queue
import re
import signal
import subprocess
import sys
import threading
import time

FFMPEG_SECONDS = 20  # one six-second segment decodes in a fraction of a second
# FFmpeg's address space: it decodes a segment in about 60 MB, but maps most of this in
# shared libraries; a damaged stream that asks for more is stopped, not the machine.
FFMPEG_MEMORY = 768 * 1024 * 1024
MESSAGES_KEPT = 16 * 1024  # the loudness summary comes last, in well under this
# What a finding says when FFmpeg could not make sound of a segment: the booth is then told
# nothing, rather than what an older segment sounded like.
COULD_NOT_DECODE = "could not decode"
# A finding is stale (and not told) once no segment was decoded for this many segment lengths.
STALE_SEGMENTS = 2
SILENT_LUFS = -60.0
SILENT_PEAK_DBFS = -70.0
CLIPPED_PEAK_DBFS = -0.1
# Findings kept per broadcast for the admin report; a three-hour service has about 1800.
KEPT_PER_BROADCAST = 4000
# Segments waiting to be decoded; past this the oldest waiting one is skipped, so a slow
# machine reports on what is on the air now rather than falling ever further behind.
MAX_WAITING = 64

_NUMBER = r"(-?(?:inf|[0-9.]+))"
_INTEGRATED_RE = re.compile(r"Integrated loudness:\s*I:\s*" + _NUMBER + r" LUFS")
_SAMPLE_PEAK_RE = re.compile(r"Sample peak:\s*Peak:\s*" + _NUMBER + r" dBFS")
_TRUE_PEAK_RE = re.compile(r"True peak:\s*Peak:\s*" + _NUMBER + r" dBFS")
FLOOR = -100.0  # what "no sound at all" reads as, like the booth's meter


def _number(pattern, text):
    found = pattern.search(text)
    if not found:
        return None
    value = float(found.group(1))
    return max(value, FLOOR)


def measure(path):
    """(finding, problem): a dict {"lufs", "truePeakDbtp", "samplePeakDbfs", "silent",
    "clipped"} for the segment file at PATH, or None and the reason."""
    # Only the first audio stream is decoded (an ID3 picture in front is never looked at),
    # FFmpeg's address space is capped, and of its messages only the last few KiB are kept:
    # a segment of damaged frames has it say something about every one of them.
    command = ["prlimit", "--as=%d" % FFMPEG_MEMORY, "--",
               "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-f", "aac", "-i", path,
               "-map", "0:a:0", "-vn", "-sn", "-dn",
               "-af", "ebur128=peak=sample+true:framelog=verbose", "-f", "null", "-"]
    try:
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
    except OSError as e:
        return None, "FFmpeg could not start (%s)" % e
    late = threading.Timer(FFMPEG_SECONDS, proc.kill)
    late.start()
    tail = b""
    try:
        while True:
            chunk = proc.stderr.read1(65536)
            if not chunk:
                break
            tail = (tail + chunk)[-MESSAGES_KEPT:]
        code = proc.wait()
    finally:
        late.cancel()
        proc.stderr.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if code == -signal.SIGKILL:
        return None, "FFmpeg took longer than %d s" % FFMPEG_SECONDS
    said = tail.decode("utf-8", "replace")
    if code != 0:
        return None, "FFmpeg exited with %d: %s" % (code, said.strip()[-300:])
    summary = said[said.rfind("Summary:"):]
    lufs = _number(_INTEGRATED_RE, summary)
    sample = _number(_SAMPLE_PEAK_RE, summary)
    true_peak = _number(_TRUE_PEAK_RE, summary)
    if lufs is None or sample is None or true_peak is None:
        return None, "FFmpeg gave no loudness summary"
    # FFmpeg reads an ungated silence as -70 LUFS: no sound a listener could hear.
    silent = lufs < SILENT_LUFS or sample < SILENT_PEAK_DBFS
    return {"lufs": FLOOR if silent and lufs <= -70.0 else round(lufs, 1),
            "truePeakDbtp": round(true_peak, 1), "samplePeakDbfs": round(sample, 1),
            "silent": silent, "clipped": sample >= CLIPPED_PEAK_DBFS}, ""


class _Broadcast:
    def __init__(self):
        self.findings = collections.OrderedDict()  # seq -> finding, in order of decoding
        # The newest finding with its "seq" and "silentRun", or {"seq", "problem"} when the
        # newest segment could not be decoded.
        self.latest = None
        self.silent_run = 0
        self.fresh_until = 0.0  # (monotonic) the latest finding is stale from then on


class Proof:
    """Decodes queued segments on its "proof" thread and keeps what it found per broadcast."""

    def __init__(self, measure_segment=measure):
        self._measure = measure_segment
        self._queue = queue.Queue()
        self._lock = threading.Lock()
        self._broadcasts = {}  # (slug, rec_id) -> _Broadcast
        self._thread = None
        self.skipped = 0

    def queue(self, slug, rec_id, seq, path, ms=6016):
        """Decode the segment at PATH (MS long) soon; never waits."""
        with self._lock:
            self._broadcasts.setdefault((slug, rec_id), _Broadcast())
            if self._thread is None:
                self._thread = threading.Thread(target=self._run, name="proof", daemon=True)
                self._thread.start()
        while self._queue.qsize() >= MAX_WAITING:
            try:
                self._queue.get_nowait()
                self.skipped += 1
            except queue.Empty:
                break
        self._queue.put((slug, rec_id, seq, path, ms))

    def latest(self, slug, rec_id):
        """The newest finding of a broadcast: {"seq", "lufs", "truePeakDbtp", "samplePeakDbfs",
        "silent", "clipped", "silentRun"}; None before the first, when the newest segment could
        not be decoded, or when no segment was decoded for two segment lengths."""
        with self._lock:
            found = self._broadcasts.get((slug, rec_id))
            if not found or not found.latest or "problem" in found.latest or time.monotonic() > found.fresh_until:
                return None
            return dict(found.latest)

    def report(self, slug, rec_id):
        """Every finding of a broadcast, in order: {"segments": [...], "latest"}."""
        with self._lock:
            found = self._broadcasts.get((slug, rec_id))
            if not found:
                return {"segments": [], "latest": None}
            return {"segments": [dict(f, seq=seq) for seq, f in found.findings.items()],
                    "latest": dict(found.latest) if found.latest else None}

    def forget(self, slug, rec_id):
        with self._lock:
            self._broadcasts.pop((slug, rec_id), None)

    def _run(self):
        while True:
            slug, rec_id, seq, path, ms = self._queue.get()
            try:
                finding, problem = self._measure(path)
            except Exception as e:  # one unreadable segment must not end the proof of the rest
                finding, problem = None, repr(e)
            with self._lock:
                found = self._broadcasts.get((slug, rec_id))
                if found is None:
                    continue  # removed meanwhile
                found.fresh_until = time.monotonic() + STALE_SEGMENTS * ms / 1000
                if finding is None:
                    found.latest = {"seq": seq, "problem": COULD_NOT_DECODE}
                    log("proof of %s/%s segment %d: %s" % (slug, rec_id, seq, problem[:300]))
                    continue
                found.silent_run = found.silent_run + 1 if finding["silent"] else 0
                found.findings[seq] = finding
                while len(found.findings) > KEPT_PER_BROADCAST:
                    found.findings.popitem(last=False)
                found.latest = dict(finding, seq=seq, silentRun=found.silent_run)


def log(text):
    print(text, file=sys.stderr, flush=True)
