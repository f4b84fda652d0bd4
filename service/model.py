"""The service's data model: churches, recordings (broadcasts or uploaded
files) and the small rules that go with them, with how they are kept on disk.

Layout of the data folder:
  churches/{slug}/church.json                   chat switch, blocked senders, message counter
  churches/{slug}/recordings/{id}/meta.json     one broadcast or uploaded file
  churches/{slug}/recordings/{id}/counters.json its hearts, peak and distinct listeners
  churches/{slug}/recordings/{id}/seg/{seq}.aac its segments
  churches/{slug}/recordings/{id}/file.{ext}    an uploaded single file
  churches/{slug}/recordings/{id}/service.m4a   a broadcast assembled into one file
  reports/{slug}/{report id}/                   meta.json, note.txt, log.txt, screen.png
Slugs come from the configuration, and ids and file names are made here;
nothing taken from a request is joined into a path without first matching
the patterns below and naming something the store already knows.
"""

import datetime
import hashlib
import json
import os
import re
import time

SLUG_RE = re.compile(r"[a-z0-9][a-z0-9-]{0,39}\Z")
ID_RE = re.compile(r"[0-9a-f]{16}\Z")
LISTENER_RE = re.compile(r"[A-Za-z0-9_-]{1,64}\Z")

TITLE_MAX = 80
# A listener's message is a line or two; the booth's own may be a longer notice.
LISTENER_TEXT_MAX = 500
BOOTH_TEXT_MAX = 2000
CHAT_NAME_MAX = 40
MAX_SEGMENT_MS = 30000
RECENT_END_MS = 5 * 60 * 1000

FILE_TYPES = {"audio/mp4": "m4a", "audio/x-m4a": "m4a", "audio/aac": "aac", "audio/mpeg": "mp3"}
ASSEMBLED_NAME = "service.m4a"
COUNTERS_NAME = "counters.json"
CONTENT_TYPE_OF = {"m4a": "audio/mp4", "aac": "audio/aac", "mp3": "audio/mpeg"}

_DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
_MONTHS = ["January", "February", "March", "April", "May", "June", "July",
           "August", "September", "October", "November", "December"]


class ApiError(Exception):
    def __init__(self, status, message, headers=None):
        super().__init__(message)
        self.status = status
        self.message = message
        self.headers = headers or {}


def now_ms():
    return int(time.time() * 1000)


def normalise_code(text):
    """Booth codes are letters and digits; the booth upper-cases what the operator types."""
    return re.sub(r"[^A-Z0-9]", "", text.upper())


def code_digest(code):
    # Only a digest of each code is held, and digests are compared in constant time.
    return hashlib.sha256(b"lumenhall booth code\0" + normalise_code(code).encode()).digest()


def date_title(ms):
    """The name of an unnamed broadcast, from its local start time."""
    t = datetime.datetime.fromtimestamp(ms / 1000)
    return "%s service, %s %d, %d" % (_DAYS[t.weekday()], _MONTHS[t.month - 1], t.day, t.year)


def a_year_later(ms):
    t = datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc)
    try:
        later = t.replace(year=t.year + 1)
    except ValueError:  # 29 February
        later = t.replace(year=t.year + 1, day=28)
    return int(later.timestamp() * 1000)


# Control characters (U+0000-U+001F and U+007F) mean nothing in a name or a message and
# can hurt whatever shows or stores them later (a U+0000 ends a text early in many
# programs): white-space ones become a space (a line break in a message stays), the
# rest are taken out, as texts come in.
_SPACING = re.compile(r"[\t\v\f]|\r\n?|\n")
_CONTROL = re.compile(r"[\x00-\x1f\x7f]")


def one_line(text):
    """TEXT without control characters, on one line."""
    return _CONTROL.sub("", _SPACING.sub(" ", text))


def message_text(text):
    """TEXT without control characters, its line breaks kept (as "\n")."""
    text = re.sub(r"[\t\v\f]", " ", text.replace("\r\n", "\n").replace("\r", "\n"))
    return re.sub(r"[\x00-\x09\x0b-\x1f\x7f]", "", text)


def clean_title(value):
    if not isinstance(value, str):
        raise ApiError(400, "The name must be text.")
    return one_line(value).strip()[:TITLE_MAX]


def listener_key(given, peer, agent):
    """A listener is who the page or player says it is, or else its address and program."""
    raw = given if given else "%s|%s" % (peer, agent or "")
    return hashlib.sha256(raw.encode("utf-8", "replace")).hexdigest()[:20]


def write_json(path, value):
    """PATH holds VALUE from now on, or, when that fails (OSError, ValueError), still holds what
    it held: the whole text is made before the disk is touched, and appears by one rename."""
    data = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    tmp = path + ".tmp"
    try:
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except OSError:
        try:
            os.remove(tmp)
        except OSError:
            pass
        raise


def whole_texts(value):
    """VALUE (parsed JSON) with every lone UTF-16 surrogate in its texts replaced by U+FFFD.
    JSON may spell one ("\\ud800"), but no UTF-8 file can hold it: taken in as it is, it would
    make every later save of whatever holds it fail."""
    if isinstance(value, str):
        return value.encode("utf-16", "surrogatepass").decode("utf-16", "replace")
    if isinstance(value, list):
        return [whole_texts(v) for v in value]
    if isinstance(value, dict):
        return {whole_texts(k): whole_texts(v) for k, v in value.items()}
    return value


def inside(root, path):
    root = os.path.realpath(root)
    return os.path.commonpath([root, os.path.realpath(path)]) == root


def listed_recording(church, rec_id):
    """CHURCH's recording REC_ID as listeners and the booth may name it; 404 for any other."""
    rec = church.recordings.get(rec_id) if isinstance(rec_id, str) and ID_RE.match(rec_id) else None
    if rec is None or not rec.listed():
        raise ApiError(404, "There is no such service.")
    return rec


class Recording:
    """One broadcast session (with its segments and chat) or one uploaded file."""

    def __init__(self, folder, meta):
        self.folder = folder
        self.id = meta["id"]
        self.title = meta.get("title", "")
        self.started_at = int(meta["startedAt"])
        self.ended_at = meta.get("endedAt")
        # "live", "ended" (stopped by its booth) or "replaced" (another start took over)
        self.state = meta.get("state", "ended")
        self.hidden = bool(meta.get("hidden", False))
        self.keep = bool(meta.get("keep", False))
        self.file_ext = meta.get("fileExt")
        self.when = meta.get("when", "")
        self.hearts = int(meta.get("hearts", 0))
        self.peak = int(meta.get("peak", 0))
        self.unique = int(meta.get("unique", 0))
        self.file_seconds = meta.get("fileSeconds", 0)
        self.assembled = bool(meta.get("assembled", False))  # service.m4a exists
        # The broadcast's loudness as its booth measured it: {"lufs", "truePeakDbtp"} or None.
        self.loudness = meta.get("loudness")
        self.segments = [tuple(s) for s in meta.get("segments", [])]  # (seq, ms, lv)
        self.chat = meta.get("chat", [])  # {"n", "name", "text", "booth", "who", "peer"}
        self.gone = meta.get("gone", [])
        self.listener_keys = set()  # this run's distinct listeners, counted into unique
        self.blocked_peers = set(meta.get("blockedPeers", []))  # addresses blocked from its chat
        # When its last segment came (monotonic; this run's start for one read from disk).
        self.last_arrival = time.monotonic()

    def to_json(self):
        return {
            "id": self.id, "title": self.title, "startedAt": self.started_at,
            "endedAt": self.ended_at, "state": self.state, "hidden": self.hidden,
            "keep": self.keep, "fileExt": self.file_ext, "when": self.when,
            "fileSeconds": self.file_seconds, "assembled": self.assembled,
            "segments": self.segments, "loudness": self.loudness,
            "chat": self.chat, "gone": self.gone, "blockedPeers": sorted(self.blocked_peers),
        }

    def counters_json(self):
        """What changes with every heart and listener, kept apart from the record (COUNTERS_NAME)
        so that neither rewrites a record that grows with the broadcast's chat and segments."""
        return {"hearts": self.hearts, "peak": self.peak, "unique": self.unique}

    def take_counters(self, saved):
        self.hearts = int(saved.get("hearts", self.hearts))
        self.peak = int(saved.get("peak", self.peak))
        self.unique = int(saved.get("unique", self.unique))

    def counters_path(self):
        return os.path.join(self.folder, COUNTERS_NAME)

    @property
    def is_file(self):
        return self.file_ext is not None

    @property
    def has_single_file(self):
        """One file can be downloaded: an uploaded one, or the broadcast assembled."""
        return self.is_file or self.assembled

    @property
    def live(self):
        return self.state == "live"

    @property
    def last_seq(self):
        return self.segments[-1][0] if self.segments else None

    def seconds(self):
        if self.is_file:
            return self.file_seconds
        return sum(ms for _, ms, _ in self.segments) / 1000

    def deletes_at(self):
        return None if self.keep else a_year_later(self.started_at)

    def listed(self):
        return self.is_file or bool(self.segments)

    def describe(self):
        item = {
            "id": self.id, "title": self.title, "startedAt": self.started_at,
            "seconds": round(self.seconds(), 3), "when": self.when, "hidden": self.hidden,
            "keep": self.keep, "file": self.has_single_file, "hearts": self.hearts,
            "peak": self.peak, "unique": self.unique, "live": self.live,
            "uploaded": self.is_file,
        }
        if not self.keep:
            item["deletesAt"] = self.deletes_at()
        if self.loudness:
            item.update(self.loudness)
        return item

    def segment_path(self, seq):
        return os.path.join(self.folder, "seg", "%d.aac" % seq)

    def file_path(self):
        return os.path.join(self.folder, "file." + self.file_ext)

    def assembled_path(self):
        return os.path.join(self.folder, ASSEMBLED_NAME)

    def message(self, m):
        return {"n": m["n"], "name": m["name"], "text": m["text"], "booth": m["booth"]}


class Church:
    def __init__(self, code, slug, name, folder):
        self.digest = code_digest(code)
        self.slug = slug
        self.name = name
        self.folder = folder
        self.chat_on = False
        self.blocked = set()
        self.next_message = 1
        self.recordings = {}
        self.listeners = {}  # listener key -> time of the last live playlist fetch

    def current(self):
        """The live broadcast, if any."""
        for rec in self.recordings.values():
            if rec.live:
                return rec
        return None

    def chat_room(self):
        """The broadcast whose chat the booth sees: the live one, else the latest."""
        live = self.current()
        if live:
            return live
        broadcasts = [r for r in self.recordings.values() if not r.is_file]
        return max(broadcasts, key=lambda r: r.started_at, default=None)
