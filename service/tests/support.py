"""Shared test tools: a real service process per test class, plain HTTP
calls, and segments made the way the booth makes them (FFmpeg's AAC encoder
in ADTS form, cut every 282 frames, each behind the 73-byte ID3 tag)."""

import functools
import hashlib
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# The service and the feeder are modules of the package, run from the project's folder (cwd=ROOT).
SERVER = [sys.executable, "-m", "service"]
FEEDER = [sys.executable, "-m", "service.tests.feeder"]

DEMO_CODE = "DEMO2024"
OTHER_CODE = "GRACE7"
TWO_CHURCHES = ("--church", DEMO_CODE + ":demo:Demo Church", "--church", OTHER_CODE + ":grace:Grace Chapel")

FRAMES_PER_SEGMENT = 282
TICKS_PER_FRAME = 1920  # 1024 samples at 48 kHz on the 90 kHz clock


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return "<%d %r>" % (self.status, self.body[:200])


class Service:
    """One server process with its own port, data folder and output files."""

    def __init__(self, *args, data=None, host_args=(), admin=True):
        self.tmp = tempfile.mkdtemp(prefix="svc-test-")
        self.data = data or os.path.join(self.tmp, "data")
        self.port_file = os.path.join(self.tmp, "port")
        self.out_path = os.path.join(self.tmp, "stdout.txt")
        self.err_path = os.path.join(self.tmp, "stderr.txt")
        self.args = list(args)
        self.host_args = list(host_args) + (["--admin"] if admin else [])
        self.proc = None
        self.start()

    def start(self):
        if os.path.exists(self.port_file):
            os.remove(self.port_file)
        with open(self.out_path, "ab") as out, open(self.err_path, "ab") as err:
            self.proc = subprocess.Popen(
                [*SERVER, "--port-file", self.port_file, "--data", self.data, *self.host_args, *self.args],
                stdout=out, stderr=err, stdin=subprocess.DEVNULL, cwd=ROOT)
        deadline = time.monotonic() + 15
        while not os.path.exists(self.port_file):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("service did not start:\n" + self.stderr())
            time.sleep(0.02)
        with open(self.port_file) as f:
            self.port = int(f.read())

    def stop(self):
        """Stop with SIGTERM as a script would; returns the exit status."""
        if self.proc is None:
            return None
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = "hung"
        self.proc = None
        return code

    def close(self):
        self.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def stdout(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def call(self, method, path, body=None, code=None, ctype=None, headers=None,
             host="127.0.0.1", timeout=30, source=None):
        """One request on a fresh connection. A dict or list body goes as JSON. SOURCE is the
        loopback address to send from; a listener's post that names its "listener" comes from
        an address of that listener's own (each listener on a computer of its own)."""
        if source is None and host == "127.0.0.1" and path.startswith("/api/listen/") \
                and isinstance(body, dict) and isinstance(body.get("listener"), str):
            digest = hashlib.sha256(body["listener"].encode()).digest()
            source = "127.2.%d.%d" % (digest[0], 1 + digest[1] % 254)
        hdrs = dict(headers or {})
        if code is not None:
            hdrs["x-booth-code"] = code
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            hdrs.setdefault("Content-Type", "application/json")
        elif isinstance(body, str):
            body = body.encode()
        if ctype is not None:
            hdrs["Content-Type"] = ctype
        conn = http.client.HTTPConnection(host, self.port, timeout=timeout,
                                          source_address=(source, 0) if source else None)
        try:
            conn.request(method, path, body=body, headers=hdrs)
            resp = conn.getresponse()
            return Answer(resp.status, resp.headers, resp.read())
        finally:
            conn.close()

    # The booth's calls, with the demo church's code unless told otherwise.

    def booth(self, method, path, body=None, code=DEMO_CODE, **kw):
        if body is None:
            kw.setdefault("ctype", "application/json")  # as the booth sends every call
        return self.call(method, path, body, code=code, **kw)

    def start_broadcast(self, title="Morning service", slug="demo", code=DEMO_CODE):
        a = self.booth("POST", "/api/booth/%s/start" % slug, {"title": title}, code=code)
        assert a.status == 200, a
        return a.json["session"]

    def upload(self, session, seq, segment, dur=None, lv=None, slug="demo", code=DEMO_CODE, **kw):
        data, frames = segment if isinstance(segment, tuple) else (segment, FRAMES_PER_SEGMENT)
        path = "/api/booth/%s/seg?session=%s&seq=%d&dur=%s" % (
            slug, session, seq, dur or duration_text(frames))
        if lv:
            path += "&lv=" + lv
        return self.booth("PUT", path, data, code=code, ctype="audio/aac", **kw)

    def stop_broadcast(self, session, slug="demo", code=DEMO_CODE):
        return self.booth("POST", "/api/booth/%s/stop" % slug, {"session": session}, code=code)

    def admin_call(self, method, path, body=None, **kw):
        """An admin call as the tests make it: JSON content type and the admin header."""
        headers = dict({"x-lumenhall-admin": "1"}, **kw.pop("headers", {}))
        return self.call(method, "/admin" + path, body, ctype=kw.pop("ctype", "application/json"),
                         headers=headers, **kw)

    def admin(self, method, path, body=None):
        a = self.admin_call(method, path, body)
        assert a.status == 200, a
        return a.json

    def log_entries(self):
        return self.admin("GET", "/log")["requests"]


class ServiceTest(unittest.TestCase):
    """A test class with one service for all its tests (two churches)."""

    service_args = TWO_CHURCHES

    @classmethod
    def setUpClass(cls):
        cls.svc = Service(*cls.service_args)

    @classmethod
    def tearDownClass(cls):
        errors = cls.svc.stderr()
        code = cls.svc.stop()
        cls.svc.close()
        # Every refusal is an answer; a traceback means a request broke the service.
        if "Traceback" in errors or code != 0:
            raise AssertionError("the service failed (exit %s):\n%s" % (code, errors[-3000:]))


def duration_text(frames):
    return "%.3f" % (frames * 1024 / 48000)


def id3_tag(timestamp):
    """The 73-byte ID3v2.4 tag with the PRIV time stamp of packed audio."""
    owner = b"com.apple.streaming.transportStreamTimestamp\x00"
    frame = b"PRIV" + (len(owner) + 8).to_bytes(4, "big") + b"\x00\x00" + owner + timestamp.to_bytes(8, "big")
    tag = b"ID3\x04\x00\x00" + len(frame).to_bytes(4, "big") + frame
    assert len(tag) == 73
    return tag


def split_adts(data):
    frames, at = [], 0
    while at + 7 <= len(data):
        assert data[at] == 0xFF and data[at + 1] & 0xF6 == 0xF0, "lost ADTS sync at %d" % at
        length = ((data[at + 3] & 3) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5)
        frames.append(data[at:at + length])
        at += length
    assert at == len(data)
    return frames


@functools.lru_cache(maxsize=None)
def encoded_tone(seconds, frequency=440):
    """ADTS bytes of a stereo tone from FFmpeg's own AAC encoder."""
    return subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi",
         "-i", "sine=frequency=%d:sample_rate=48000:duration=%s" % (frequency, seconds),
         "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "adts", "-"],
        check=True, stdout=subprocess.PIPE).stdout


def make_segments(seconds, frequency=440):
    """(segment bytes, frame count) pairs, cut as the booth cuts them, and the joined ADTS."""
    adts = encoded_tone(seconds, frequency)
    frames = split_adts(adts)
    segments = []
    for first in range(0, len(frames), FRAMES_PER_SEGMENT):
        chunk = frames[first:first + FRAMES_PER_SEGMENT]
        segments.append((id3_tag(first * TICKS_PER_FRAME) + b"".join(chunk), len(chunk)))
    return segments, adts


def decode(source, timeout=120, extra=()):
    """PCM (16-bit stereo at 48 kHz) decoded by FFmpeg from a file or URL, or bytes of ADTS."""
    cmd = ["ffmpeg", "-nostdin", "-v", "error", *extra]
    data = None
    if isinstance(source, bytes):
        cmd += ["-f", "aac", "-i", "pipe:0"]
        data = source
    else:
        cmd += ["-i", source]
    cmd += ["-f", "s16le", "-ac", "2", "-ar", "48000", "pipe:1"]
    done = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if done.returncode != 0:
        raise AssertionError("ffmpeg failed: " + done.stderr.decode(errors="replace"))
    return done.stdout


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def png_bytes(width=2, height=2):
    """A small valid PNG picture, built by hand."""
    import struct
    import zlib

    def chunk(kind, payload):
        crc = zlib.crc32(kind + payload) & 0xFFFFFFFF
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", crc)
    raw = b"".join(b"\x00" + b"\x80\x40\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def tree(folder):
    """Every file under FOLDER with its size and modification time, to prove nothing changed."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            st = os.stat(path)
            found[os.path.relpath(path, folder)] = (st.st_size, st.st_mtime_ns)
    return found
