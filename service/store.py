"""What the service keeps: churches, broadcasts and their recordings, chat,
listeners and problem reports, in memory and under the data folder.

Every public method takes the store's one lock, so the HTTP threads see a
consistent state. Failures are raised as ApiError with the status and the
plain-English text that goes back in the reply's "error".

Layout of the data folder:
  churches/{slug}/church.json                   chat switch, blocked senders, message counter
  churches/{slug}/recordings/{id}/meta.json     one broadcast or uploaded file
  churches/{slug}/recordings/{id}/seg/{seq}.aac its segments
  churches/{slug}/recordings/{id}/file.{ext}    an uploaded single file
  reports/{slug}/{report id}/                   report.json, log.txt, screen.png
Slugs come from the configuration and ids and names are made here; nothing
taken from a request is ever joined into a path without passing the
patterns below first.
"""

import binascii
import base64
import datetime
import hashlib
import hmac
import json
import os
import re
import secrets
import shutil
import sys
import threading
import time

import hls

SLUG_RE = re.compile(r"[a-z0-9][a-z0-9-]{0,39}\Z")
ID_RE = re.compile(r"[0-9a-f]{16}\Z")
LISTENER_RE = re.compile(r"[A-Za-z0-9_-]{1,64}\Z")

TITLE_MAX = 80
CHAT_TEXT_MAX = 300
CHAT_NAME_MAX = 40
NOTE_MAX = 4000
MAX_SEGMENT_MS = 30000
RECENT_END_MS = 5 * 60 * 1000

FILE_TYPES = {"audio/mp4": "m4a", "audio/x-m4a": "m4a", "audio/aac": "aac", "audio/mpeg": "mp3"}
CONTENT_TYPE_OF = {"m4a": "audio/mp4", "aac": "audio/aac", "mp3": "audio/mpeg"}

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

_DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
_MONTHS = ["January", "February", "March", "April", "May", "June", "July",
           "August", "September", "October", "November", "December"]


class ApiError(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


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


def clean_title(value):
    if not isinstance(value, str):
        raise ApiError(400, "The name must be text.")
    return value.strip()[:TITLE_MAX]


def listener_key(given, peer, agent):
    """A listener is who the page or player says it is, or else its address and program."""
    raw = given if given else "%s|%s" % (peer, agent or "")
    return hashlib.sha256(raw.encode("utf-8", "replace")).hexdigest()[:20]


def check_png(data):
    if not data.startswith(PNG_SIGNATURE) or len(data) < 8 + 25 + 12:
        return False
    if data[12:16] != b"IHDR" or int.from_bytes(data[8:12], "big") != 13:
        return False
    return data[-8:-4] == b"IEND"


def write_json(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, separators=(",", ":"))
    os.replace(tmp, path)


def _inside(root, path):
    root = os.path.realpath(root)
    return os.path.commonpath([root, os.path.realpath(path)]) == root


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
        self.segments = [tuple(s) for s in meta.get("segments", [])]  # (seq, ms, lv)
        self.chat = meta.get("chat", [])  # {"n", "name", "text", "booth", "who"}
        self.gone = meta.get("gone", [])
        self.listener_keys = set()  # this run's distinct listeners, counted into unique

    def to_json(self):
        return {
            "id": self.id, "title": self.title, "startedAt": self.started_at,
            "endedAt": self.ended_at, "state": self.state, "hidden": self.hidden,
            "keep": self.keep, "fileExt": self.file_ext, "when": self.when,
            "hearts": self.hearts, "peak": self.peak, "unique": self.unique,
            "fileSeconds": self.file_seconds, "segments": self.segments,
            "chat": self.chat, "gone": self.gone,
        }

    @property
    def is_file(self):
        return self.file_ext is not None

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
            "keep": self.keep, "file": self.is_file, "hearts": self.hearts,
            "peak": self.peak, "unique": self.unique, "live": self.live,
        }
        if not self.keep:
            item["deletesAt"] = self.deletes_at()
        return item

    def segment_path(self, seq):
        return os.path.join(self.folder, "seg", "%d.aac" % seq)

    def file_path(self):
        return os.path.join(self.folder, "file." + self.file_ext)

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


class Store:
    def __init__(self, root, churches, listener_window=30.0):
        """CHURCHES is a list of (code, slug, name)."""
        self.root = root
        self.listener_window = listener_window
        self.lock = threading.RLock()
        self.churches = {}
        for code, slug, name in churches:
            folder = os.path.join(root, "churches", slug)
            self.churches[slug] = Church(code, slug, name, folder)
        for church in self.churches.values():
            self._load(church)

    # ----- disk -----

    def _load(self, church):
        os.makedirs(os.path.join(church.folder, "recordings"), exist_ok=True)
        try:
            with open(os.path.join(church.folder, "church.json"), encoding="utf-8") as f:
                saved = json.load(f)
            church.chat_on = bool(saved.get("chatOn", False))
            church.blocked = set(saved.get("blocked", []))
            church.next_message = int(saved.get("nextMessage", 1))
        except FileNotFoundError:
            pass
        except (ValueError, OSError, AttributeError) as e:
            print("church %s: settings not readable (%s), starting afresh" % (church.slug, e),
                  file=sys.stderr)
        base = os.path.join(church.folder, "recordings")
        for name in sorted(os.listdir(base)):
            if not ID_RE.match(name):
                continue
            folder = os.path.join(base, name)
            try:
                with open(os.path.join(folder, "meta.json"), encoding="utf-8") as f:
                    rec = Recording(folder, json.load(f))
            except (OSError, ValueError, KeyError, TypeError) as e:
                print("recording %s/%s not readable (%s), left alone" % (church.slug, name, e),
                      file=sys.stderr)
                continue
            if rec.id == name:
                church.recordings[rec.id] = rec
        # Only one broadcast per church can be live; keep the newest if the disk says otherwise.
        live = sorted((r for r in church.recordings.values() if r.live), key=lambda r: r.started_at)
        for rec in live[:-1]:
            rec.state = "replaced"
            self._save_rec(rec)

    def _save_church(self, church):
        write_json(os.path.join(church.folder, "church.json"), {
            "chatOn": church.chat_on, "blocked": sorted(church.blocked),
            "nextMessage": church.next_message})

    def _save_rec(self, rec):
        write_json(os.path.join(rec.folder, "meta.json"), rec.to_json())

    def _new_recording(self, church, **meta):
        while True:
            rec_id = secrets.token_hex(8)
            if rec_id not in church.recordings:
                break
        folder = os.path.join(church.folder, "recordings", rec_id)
        os.makedirs(os.path.join(folder, "seg"))
        rec = Recording(folder, dict(meta, id=rec_id))
        church.recordings[rec_id] = rec
        return rec

    # ----- churches and codes -----

    def church(self, slug):
        church = self.churches.get(slug) if SLUG_RE.match(slug or "") else None
        if church is None:
            raise ApiError(404, "There is no church with that name here.")
        return church

    def church_of_code(self, code):
        """The church whose booth code this is, or None. Looks at every church."""
        if not code:
            return None
        digest = code_digest(code)
        found = None
        for church in self.churches.values():
            if hmac.compare_digest(church.digest, digest):
                found = church
        return found

    def login(self, code):
        if not code or not normalise_code(code):
            raise ApiError(401, "A booth code is needed.")
        church = self.church_of_code(code)
        if church is None:
            raise ApiError(403, "That booth code is not right.")
        return {"church": {"slug": church.slug, "name": church.name}}

    def authorise(self, slug, code):
        church = self.church(slug)
        if not code or not normalise_code(code):
            raise ApiError(401, "A booth code is needed.")
        if not hmac.compare_digest(church.digest, code_digest(code)):
            raise ApiError(403, "That booth code is not for this church.")
        return church

    # ----- broadcasts -----

    def _session(self, church, session):
        if not isinstance(session, str) or not ID_RE.match(session):
            raise ApiError(400, "The broadcast session is missing or malformed.")
        rec = church.recordings.get(session)
        if rec is None or rec.is_file:
            raise ApiError(409, "This broadcast is not known here. Go live again.")
        return rec

    def _live_session(self, church, session):
        rec = self._session(church, session)
        if rec.state == "replaced":
            raise ApiError(409, "Another computer started broadcasting for this church.")
        if not rec.live:
            raise ApiError(409, "This broadcast has ended.")
        return rec

    def start(self, church, title):
        with self.lock:
            title = clean_title(title)
            started = now_ms()
            older = church.current()
            if older:
                # Another computer takes over: the older booth's next upload gets 409.
                older.state = "replaced"
                older.ended_at = started
                self._save_rec(older)
            rec = self._new_recording(church, title=title or date_title(started),
                                      startedAt=started, state="live")
            self._save_rec(rec)
            return {"session": rec.id, "title": rec.title}

    def retitle(self, church, session, title):
        with self.lock:
            rec = self._live_session(church, session)
            title = clean_title(title)
            rec.title = title or date_title(rec.started_at)
            self._save_rec(rec)
            return {"title": rec.title}

    def put_segment(self, church, session, seq, ms, levels, data):
        with self.lock:
            rec = self._live_session(church, session)
            last = rec.last_seq
            if last is not None and seq < last:
                raise ApiError(400, "Piece %d came after piece %d; pieces must come in order." % (seq, last))
            if seq != last:
                # A repeat of the last piece (its answer was lost) is accepted once and
                # not stored again. A number may be skipped when the booth lost a piece.
                path = rec.segment_path(seq)
                with open(path + ".tmp", "wb") as f:
                    f.write(data)
                os.replace(path + ".tmp", path)
                rec.segments.append((seq, ms, levels))
                self._save_rec(rec)
            return {"listeners": self._count_listeners(church, rec)}

    def stop(self, church, session):
        with self.lock:
            rec = self._session(church, session)
            if rec.live:
                rec.state = "ended"
                rec.ended_at = now_ms()
                self._save_rec(rec)
            # Stopping twice, or after a takeover, is fine: the broadcast is over either
            # way, and the booth repeats the call when an answer is lost.
            return {"ok": True}

    # ----- chat and hearts -----

    def set_chat(self, church, on):
        with self.lock:
            church.chat_on = on
            self._save_church(church)
            return {"chatOn": church.chat_on}

    def _add_message(self, church, rec, name, text, booth, who):
        n = church.next_message
        church.next_message += 1
        rec.chat.append({"n": n, "name": name, "text": text, "booth": booth, "who": who})
        self._save_church(church)
        self._save_rec(rec)
        return n

    @staticmethod
    def _chat_text(text):
        if not isinstance(text, str):
            raise ApiError(400, "The message must be text.")
        text = text.strip()
        if not text:
            raise ApiError(400, "Type a message first.")
        return text[:CHAT_TEXT_MAX]

    def booth_message(self, church, text):
        with self.lock:
            text = self._chat_text(text)
            rec = church.current()
            if rec is None:
                raise ApiError(409, "Messages go out while you are live.")
            return {"n": self._add_message(church, rec, church.name, text, True, "")}

    def remove_message(self, church, n, block):
        with self.lock:
            rec = church.chat_room()
            found = next((m for m in rec.chat if m["n"] == n), None) if rec else None
            if found is None:
                raise ApiError(404, "There is no message %d." % n)
            doomed = [found]
            if block and not found["booth"]:
                church.blocked.add(found["who"])
                self._save_church(church)
                doomed = [m for m in rec.chat if m["who"] == found["who"] and not m["booth"]]
            for m in doomed:
                if m["n"] not in rec.gone:
                    rec.gone.append(m["n"])
            self._save_rec(rec)
            return {"ok": True}

    def _chat_view(self, rec, after):
        if rec is None:
            return [], []
        msgs = [rec.message(m) for m in rec.chat if m["n"] > after and m["n"] not in rec.gone]
        return msgs, list(rec.gone)

    def booth_poll(self, church, after):
        with self.lock:
            rec = church.chat_room()
            msgs, gone = self._chat_view(rec, after)
            if rec is not None and rec.live:
                self._count_listeners(church, rec)
            return {"msgs": msgs, "gone": gone, "on": church.chat_on,
                    "hearts": rec.hearts if rec else 0, "peak": rec.peak if rec else 0}

    def listener_message(self, church, who, name, text):
        with self.lock:
            if name is None:
                name = ""
            if not isinstance(name, str):
                raise ApiError(400, "The name must be text.")
            text = self._chat_text(text)
            name = name.strip()[:CHAT_NAME_MAX] or "Listener"
            rec = church.current()
            if rec is None:
                raise ApiError(409, "The church is not live right now.")
            if not church.chat_on:
                raise ApiError(403, "Chat is off right now.")
            if who in church.blocked:
                raise ApiError(403, "You can't send messages here.")
            return {"n": self._add_message(church, rec, name, text, False, who)}

    def listener_poll(self, church, after):
        with self.lock:
            rec = church.current()
            msgs, gone = self._chat_view(rec, after)
            return {"msgs": msgs, "gone": gone, "on": church.chat_on}

    def heart(self, church):
        with self.lock:
            rec = church.current()
            if rec is None:
                raise ApiError(409, "The church is not live right now.")
            rec.hearts += 1
            self._save_rec(rec)
            return {"hearts": rec.hearts}

    # ----- listeners -----

    def _count_listeners(self, church, rec):
        cutoff = time.monotonic() - self.listener_window
        for key, seen in list(church.listeners.items()):
            if seen < cutoff:
                del church.listeners[key]
        count = len(church.listeners)
        if count > rec.peak:
            rec.peak = count
            self._save_rec(rec)
        return count

    def live_playlist(self, church, who):
        """The live playlist text, counting WHO as a listener; None when not on the air."""
        with self.lock:
            rec = church.current()
            if rec is None:
                # A broadcast that ended a moment ago still gives players its end.
                rec = church.chat_room()
                if rec is None or not rec.segments or not rec.ended_at \
                        or now_ms() - rec.ended_at > RECENT_END_MS:
                    return None
                return self._playlist(church, rec, live_window=True)
            church.listeners[who] = time.monotonic()
            if who not in rec.listener_keys:
                rec.listener_keys.add(who)
                rec.unique += 1
                self._save_rec(rec)
            self._count_listeners(church, rec)
            return self._playlist(church, rec, live_window=True)

    def _playlist(self, church, rec, live_window):
        first = max(0, len(rec.segments) - hls.LIVE_WINDOW) if live_window else 0
        entries = [(ms, "/seg/%s/%s/%d.aac" % (church.slug, rec.id, seq))
                   for seq, ms, _ in rec.segments[first:]]
        kind = None if live_window else ("EVENT" if rec.live else "VOD")
        target = hls.target_duration(ms for _, ms, _ in rec.segments)
        return hls.media_playlist(entries, first, target, ended=not rec.live, playlist_type=kind)

    def status(self, church):
        with self.lock:
            rec = church.current()
            result = {"church": church.name, "live": rec is not None, "chatOn": church.chat_on}
            if rec:
                result.update(title=rec.title, listeners=self._count_listeners(church, rec),
                              hearts=rec.hearts)
            return result

    # ----- recordings -----

    def _recording(self, church, rec_id):
        rec = church.recordings.get(rec_id) if isinstance(rec_id, str) and ID_RE.match(rec_id) else None
        if rec is None or not rec.listed():
            raise ApiError(404, "There is no such service.")
        return rec

    def recordings(self, church):
        with self.lock:
            recs = sorted((r for r in church.recordings.values() if r.listed()),
                          key=lambda r: r.started_at, reverse=True)
            return {"recordings": [r.describe() for r in recs]}

    def public_recordings(self, church):
        with self.lock:
            recs = sorted((r for r in church.recordings.values()
                           if r.listed() and not r.hidden and not r.live),
                          key=lambda r: r.started_at, reverse=True)
            return {"recordings": [{k: v for k, v in r.describe().items()
                                    if k in ("id", "title", "startedAt", "seconds", "when", "file")}
                                   for r in recs]}

    def change(self, church, body):
        with self.lock:
            rec = self._recording(church, body.get("id"))
            keys = [k for k in ("hidden", "keep", "remove", "title") if k in body]
            if not keys:
                raise ApiError(400, "Say what to change: \"hidden\", \"keep\", \"remove\" or \"title\".")
            for key in ("hidden", "keep", "remove"):
                if key in body and not isinstance(body[key], bool):
                    raise ApiError(400, "\"%s\" must be true or false." % key)
            if body.get("remove"):
                if rec.live:
                    raise ApiError(409, "That service is still live. End the broadcast first.")
                del church.recordings[rec.id]
                shutil.rmtree(rec.folder, ignore_errors=True)
                return {"ok": True, "removed": rec.id}
            if "title" in body:
                rec.title = clean_title(body["title"])
            if "hidden" in body:
                rec.hidden = body["hidden"]
            if "keep" in body:
                rec.keep = body["keep"]
            self._save_rec(rec)
            return {"ok": True, "recording": rec.describe()}

    def add_file(self, church, data, content_type, title, when, seconds):
        with self.lock:
            ext = FILE_TYPES.get(content_type)
            if ext is None:
                raise ApiError(415, "Upload an .m4a, .aac or .mp3 file.")
            if not data:
                raise ApiError(400, "The file is empty.")
            rec = self._new_recording(church, title=clean_title(title), startedAt=now_ms(),
                                      state="ended", fileExt=ext, when=when.strip()[:80],
                                      fileSeconds=seconds)
            with open(rec.file_path(), "wb") as f:
                f.write(data)
            self._save_rec(rec)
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
                        gone += 1
            return gone

    # ----- files for listeners -----

    def replay_playlist(self, church, rec_id):
        with self.lock:
            rec = self._recording(church, rec_id)
            if rec.is_file:
                raise ApiError(404, "That service is one file; fetch it from /file/.")
            return self._playlist(church, rec, live_window=False)

    def segment_file(self, church, rec_id, seq):
        with self.lock:
            rec = church.recordings.get(rec_id)
            if rec is None or not any(s == seq for s, _, _ in rec.segments):
                raise ApiError(404, "There is no such piece.")
            path = rec.segment_path(seq)
            if not _inside(self.root, path):
                raise ApiError(404, "There is no such piece.")
            return path

    def single_file(self, church, rec_id):
        with self.lock:
            rec = self._recording(church, rec_id)
            if not rec.is_file:
                raise ApiError(404, "That service has no single file; use its replay playlist.")
            path = rec.file_path()
            if not _inside(self.root, path):
                raise ApiError(404, "There is no such service.")
            return path, CONTENT_TYPE_OF[rec.file_ext]

    # ----- problem reports -----

    def report(self, church, body):
        fields = {}
        for key in ("note", "log", "version", "windows"):
            value = body.get(key, "")
            if not isinstance(value, str):
                raise ApiError(400, "\"%s\" must be text." % key)
            fields[key] = value
        png_text = body.get("png")
        if not isinstance(png_text, str) or not png_text:
            raise ApiError(400, "The report needs its screenshot in \"png\".")
        try:
            png = base64.b64decode(png_text, validate=True)
        except (binascii.Error, ValueError):
            raise ApiError(400, "The screenshot is not valid Base64.")
        if not check_png(png):
            raise ApiError(400, "The screenshot is not a PNG picture.")
        with self.lock:
            received = now_ms()
            stamp = datetime.datetime.fromtimestamp(received / 1000).strftime("%Y%m%d-%H%M%S")
            report_id = "%s-%s" % (stamp, secrets.token_hex(3))
            folder = os.path.join(self.root, "reports", church.slug, report_id)
            os.makedirs(folder)
            with open(os.path.join(folder, "screen.png"), "wb") as f:
                f.write(png)
            with open(os.path.join(folder, "log.txt"), "w", encoding="utf-8", newline="") as f:
                f.write(fields["log"])
            write_json(os.path.join(folder, "report.json"), {
                "church": church.name, "slug": church.slug, "receivedAt": received,
                "note": fields["note"][:NOTE_MAX], "version": fields["version"],
                "windows": fields["windows"], "logBytes": len(fields["log"].encode()),
                "pngBytes": len(png)})
            return {"ok": True, "id": report_id}

    # ----- for the admin path -----

    def overview(self):
        with self.lock:
            result = []
            for church in self.churches.values():
                rec = church.current()
                item = {"slug": church.slug, "name": church.name, "chatOn": church.chat_on,
                        "session": rec.id if rec else None, "live": rec is not None}
                if rec:
                    item.update(title=rec.title, segments=len(rec.segments), lastSeq=rec.last_seq,
                                listeners=self._count_listeners(church, rec), hearts=rec.hearts)
                result.append(item)
            return {"churches": result}
