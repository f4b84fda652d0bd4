"""What the service keeps and does: broadcasts, segments, chat, listeners,
recordings and reports, in memory and under the data folder (see model.py
for the layout). Store is the whole of it; this file holds what it keeps on
disk and the broadcasts with their segments, and its other parts are the
classes it is made of: Churches (churches.py), Chat (chat.py), Listening
(listening.py), Recordings (recordings.py) and Reports (reports.py).

Every public method takes the store's one lock, so the HTTP threads see a
consistent state. Failures are raised as ApiError with the status and the
plain-English text that goes back in the reply's "error".
"""

import contextlib
import json
import os
import secrets
import sys
import threading
import time

from .assemble import Assembler
from .chat import (ADDRESS_HEART_BURST, ADDRESS_HEARTS_PER_SECOND, ADDRESS_MESSAGE_BURST,
                   ADDRESS_MESSAGES_PER_SECOND, HEART_BURST, HEARTS_PER_SECOND, MESSAGE_BURST,
                   MESSAGES_PER_SECOND, Chat)
from .churches import Churches
from .limits import RateLimit
from .proof import Proof
from .listening import NEW_LISTENER_BURST, NEW_LISTENERS_PER_SECOND, Listening
from .model import ApiError, ID_RE, Recording, Church, clean_title, date_title, now_ms, write_json
from .public import PublicFiles
from .recordings import Recordings
from .reports import Reports


class Store(Churches, Chat, Listening, Recordings, Reports):
    def __init__(self, root, churches, listener_window=30.0, pause_after=30.0, gone_after=1800.0):
        """CHURCHES is a list of (code, slug, name). A live broadcast with no new segment for
        PAUSE_AFTER seconds shows listeners that its connection paused; after GONE_AFTER
        seconds it counts as ended for them (its booth may still finish it)."""
        self.root = root
        self.listener_window = listener_window
        self.pause_after = pause_after
        self.gone_after = gone_after
        self.lock = threading.RLock()
        self.message_limit = RateLimit(MESSAGE_BURST, MESSAGES_PER_SECOND)
        self.heart_limit = RateLimit(HEART_BURST, HEARTS_PER_SECOND)
        self.address_message_limit = RateLimit(ADDRESS_MESSAGE_BURST, ADDRESS_MESSAGES_PER_SECOND)
        self.address_heart_limit = RateLimit(ADDRESS_HEART_BURST, ADDRESS_HEARTS_PER_SECOND)
        self.new_listener_limit = RateLimit(NEW_LISTENER_BURST, NEW_LISTENERS_PER_SECOND)
        self.assembler = Assembler(self)
        self.proof = Proof()
        self.public = PublicFiles(root)
        self.churches = {}
        for code, slug, name in churches:
            folder = os.path.join(root, "churches", slug)
            self.churches[slug] = Church(code, slug, name, folder)
        for church in self.churches.values():
            self._load(church)
        # Kept services that ended before the last stop and still lack their single file.
        for church in self.churches.values():
            for rec in church.recordings.values():
                self._assemble_if_kept(church, rec)
        self.publish_all()

    # ----- disk -----

    @contextlib.contextmanager
    def _keeping(self, *things):
        """A change to THINGS (churches, recordings) that is whole or not at all: when anything
        in it fails (a refusal, a save the disk would not take), each of them is put back as it
        was, so memory never holds what the disk could not keep. A failed save is answered 500."""
        kept = [(thing, {k: v.copy() if isinstance(v, (list, dict, set)) else v
                         for k, v in vars(thing).items()}) for thing in things if thing is not None]
        try:
            yield
        except BaseException as e:
            for thing, state in kept:
                vars(thing).clear()
                vars(thing).update(state)
            if isinstance(e, (OSError, ValueError)):
                print("store: a change was not saved and is undone: %r" % e, file=sys.stderr, flush=True)
                raise ApiError(500, "The service could not store that, so nothing changed. Try again.")
            raise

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
        except (ValueError, OSError, AttributeError, TypeError) as e:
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
                try:
                    with open(rec.counters_path(), encoding="utf-8") as f:
                        rec.take_counters(json.load(f))
                except FileNotFoundError:
                    pass  # kept in meta.json by earlier versions
            except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
                print("recording %s/%s not readable (%s), left alone" % (church.slug, name, e),
                      file=sys.stderr)
                continue
            if rec.id == name:
                church.recordings[rec.id] = rec
                if rec.assembled and not os.path.exists(rec.assembled_path()):
                    rec.assembled = False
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
        self._save_counters(rec)

    def _save_counters(self, rec):
        write_json(rec.counters_path(), rec.counters_json())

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
        with self.lock, self._keeping(church, church.current()):
            title = clean_title(title)
            started = now_ms()
            older = church.current()
            if older:
                # Another computer takes over: the older booth's next upload gets 409.
                older.state = "replaced"
                older.ended_at = started
                self._save_rec(older)
                self._assemble_if_kept(church, older)
                self._publish(church, older, seqs=())
            rec = self._new_recording(church, title=title or date_title(started),
                                      startedAt=started, state="live")
            rec.last_arrival = time.monotonic()
            self._save_rec(rec)
            self._publish(church)
            return {"session": rec.id, "title": rec.title}

    def retitle(self, church, session, title):
        with self.lock:
            rec = self._live_session(church, session)
            title = clean_title(title)
            with self._keeping(rec):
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
                with self._keeping(rec):
                    with open(path + ".tmp", "wb") as f:
                        f.write(data)
                    os.replace(path + ".tmp", path)
                    rec.segments.append((seq, ms, levels))
                    self._save_rec(rec)
                self.proof.queue(church.slug, rec.id, seq, path, ms)
                self._publish(church, rec, [seq])
            rec.last_arrival = time.monotonic()
            reply = {"listeners": self._count_listeners(church, rec)}
            heard = self.proof.latest(church.slug, rec.id)
            if heard:
                reply["heard"] = heard
            return reply

    def stop(self, church, session, loudness=None):
        with self.lock:
            rec = self._session(church, session)
            if rec.live:
                with self._keeping(rec):
                    rec.state = "ended"
                    rec.ended_at = now_ms()
                    if loudness:
                        rec.loudness = loudness
                    self._save_rec(rec)
                self._assemble_if_kept(church, rec)
                self._publish(church, rec, seqs=())
            # Stopping twice, or after a takeover, is fine: the broadcast is over either
            # way, and the booth repeats the call when an answer is lost.
            return {"ok": True}

    def live_session(self, church):
        """The id of CHURCH's live broadcast, or None; taken without the lock, for the door."""
        for rec in list(church.recordings.values()):
            if rec.state == "live":
                return rec.id
        return None

    # ----- for the admin path -----

    def proof_report(self, slug, rec_id=None):
        """What listeners heard in each segment of a broadcast (the live or latest one when
        REC_ID is None), as the proof thread found it."""
        with self.lock:
            church = self.church(slug)
            if rec_id is None:
                recs = sorted((r for r in church.recordings.values() if not r.is_file),
                              key=lambda r: r.started_at)
                if not recs:
                    raise ApiError(404, "That church has not broadcast yet.")
                rec = recs[-1]
            else:
                rec = self._recording(church, rec_id)
            return dict(self.proof.report(slug, rec.id), id=rec.id, loudness=rec.loudness)

    def overview(self):
        with self.lock:
            result = []
            for church in self.churches.values():
                rec = church.current()
                item = {"slug": church.slug, "name": church.name, "chatOn": church.chat_on,
                        "session": rec.id if rec else None, "live": rec is not None}
                if rec:
                    item.update(title=rec.title, segments=len(rec.segments), lastSeq=rec.last_seq,
                                listeners=self._count_listeners(church, rec), hearts=rec.hearts,
                                heard=self.proof.latest(church.slug, rec.id))
                result.append(item)
            return {"churches": result}
