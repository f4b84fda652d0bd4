"""What the service keeps and does: broadcasts, segments, chat, listeners,
recordings and reports, in memory and under the data folder (see model.py
for the layout).

Every public method takes the store's one lock, so the HTTP threads see a
consistent state. Failures are raised as ApiError with the status and the
plain-English text that goes back in the reply's "error".
"""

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
import reports
from assemble import Assembler
from proof import Proof
from limits import RateLimit
from model import (ApiError, ASSEMBLED_NAME, BOOTH_TEXT_MAX, CHAT_NAME_MAX, CONTENT_TYPE_OF, Church,
                   FILE_TYPES, ID_RE, LISTENER_TEXT_MAX, RECENT_END_MS, Recording, SLUG_RE,
                   clean_title, code_digest, date_title, inside, message_text, normalise_code, now_ms,
                   one_line, write_json)

# A listener may send a few messages in a row, then about one every two seconds;
# hearts may be tapped quickly, but not by the thousand.
MESSAGE_BURST, MESSAGES_PER_SECOND = 5, 0.5
HEART_BURST, HEARTS_PER_SECOND = 20, 4
# A listener names itself, so one sender could take a new name for every message. Each
# address (one computer, or one household behind its router) also has a budget:
# 10 messages a minute, and hearts in a burst of 20 (as one listener may), then 1 a second.
ADDRESS_MESSAGE_BURST, ADDRESS_MESSAGES_PER_SECOND = 10, 10 / 60
ADDRESS_HEART_BURST, ADDRESS_HEARTS_PER_SECOND = 20, 1
# A player joining a broadcast starts once this many segments are there, so that it does
# not run dry while the next one is still on its way.
READY_SEGMENTS = 2


class Store:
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
        self.assembler = Assembler(self)
        self.proof = Proof()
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
            except (OSError, ValueError, KeyError, TypeError) as e:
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
                self._assemble_if_kept(church, older)
            rec = self._new_recording(church, title=title or date_title(started),
                                      startedAt=started, state="live")
            rec.last_arrival = time.monotonic()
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
                self.proof.queue(church.slug, rec.id, seq, path)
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
                rec.state = "ended"
                rec.ended_at = now_ms()
                if loudness:
                    rec.loudness = loudness
                self._save_rec(rec)
                self._assemble_if_kept(church, rec)
            # Stopping twice, or after a takeover, is fine: the broadcast is over either
            # way, and the booth repeats the call when an answer is lost.
            return {"ok": True}

    # ----- chat and hearts -----

    def set_chat(self, church, on):
        with self.lock:
            church.chat_on = on
            self._save_church(church)
            return {"chatOn": church.chat_on}

    def _add_message(self, church, rec, name, text, booth, who, peer=""):
        n = church.next_message
        church.next_message += 1
        rec.chat.append({"n": n, "name": name, "text": text, "booth": booth, "who": who, "peer": peer})
        self._save_church(church)
        self._save_rec(rec)
        return n

    @staticmethod
    def _chat_text(text, limit):
        """The message as sent (white space at the ends trimmed); refused when too long,
        since a message cut short could say something its sender never meant."""
        if not isinstance(text, str):
            raise ApiError(400, "The message must be text.")
        text = message_text(text).strip()
        if not text:
            raise ApiError(400, "Type a message first.")
        if len(text) > limit:
            raise ApiError(400, "A message can be at most %d characters. Make it shorter." % limit)
        return text

    def booth_message(self, church, text):
        with self.lock:
            text = self._chat_text(text, BOOTH_TEXT_MAX)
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
                # The sender's id for good, and its address for the rest of this broadcast
                # (addresses change hands; a new name on the same computer is no way round).
                church.blocked.add(found["who"])
                self._save_church(church)
                peer = found.get("peer")
                if peer:
                    rec.blocked_peers.add(peer)
                doomed = [m for m in rec.chat if not m["booth"] and (
                    m["who"] == found["who"] or (peer and m.get("peer") == peer))]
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

    def listener_message(self, church, who, name, text, peer):
        with self.lock:
            if name is None:
                name = ""
            if not isinstance(name, str):
                raise ApiError(400, "The name must be text.")
            text = self._chat_text(text, LISTENER_TEXT_MAX)
            name = one_line(name).strip()[:CHAT_NAME_MAX] or "Listener"
            rec = self._on_air(church)
            if rec is None:
                raise ApiError(409, "The church is not live right now.")
            if not church.chat_on:
                raise ApiError(403, "Chat is off right now.")
            if who in church.blocked or peer in rec.blocked_peers:
                raise ApiError(403, "You can't send messages here.")
            wait = self.message_limit.take((church.slug, who)) or \
                self.address_message_limit.take((church.slug, peer))
            if wait:
                raise ApiError(429, "You are sending messages too fast. Wait a few seconds, then send again.",
                               {"Retry-After": str(wait)})
            return {"n": self._add_message(church, rec, name, text, False, who, peer)}

    def listener_poll(self, church, after):
        with self.lock:
            rec = self._on_air(church)
            msgs, gone = self._chat_view(rec, after)
            return {"msgs": msgs, "gone": gone, "on": church.chat_on}

    def heart(self, church, who, peer):
        with self.lock:
            rec = self._on_air(church)
            if rec is None:
                raise ApiError(409, "The church is not live right now.")
            wait = self.heart_limit.take((church.slug, who)) or self.address_heart_limit.take((church.slug, peer))
            if wait:
                raise ApiError(429, "That is a lot of hearts at once. Wait a moment, then send more.",
                               {"Retry-After": str(wait)})
            rec.hearts += 1
            self._save_rec(rec)
            return {"hearts": rec.hearts}

    # ----- listeners -----

    def _silent_for(self, rec):
        """Seconds since REC's last segment arrived (or since it started)."""
        return time.monotonic() - rec.last_arrival

    def _gone(self, rec):
        """A live broadcast silent so long that listeners are told it ended. Its booth may
        still be catching up, so it stays live for the booth, which can send on or stop it."""
        return rec.live and self._silent_for(rec) >= self.gone_after

    def _on_air(self, church):
        """The live broadcast as listeners see it."""
        rec = church.current()
        return None if rec is None or self._gone(rec) else rec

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
            if rec is not None and self._gone(rec):
                # Listeners were told it ended: their players get its end too.
                return self._playlist(church, rec, live_window=True) if rec.segments else None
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
        ended = not rec.live or self._gone(rec)
        kind = None if live_window else ("VOD" if ended else "EVENT")
        target = hls.target_duration(ms for _, ms, _ in rec.segments)
        return hls.media_playlist(entries, first, target, ended=ended, playlist_type=kind)

    def status(self, church):
        with self.lock:
            rec = self._on_air(church)
            result = {"church": church.name, "live": rec is not None, "chatOn": church.chat_on}
            if rec:
                # "paused": no new sound for a while (the booth lost its connection or closed
                # without stopping); players wait, and go on by themselves when it comes back.
                # "ready": enough sound for a player to start and keep going.
                result.update(id=rec.id, title=rec.title, listeners=self._count_listeners(church, rec),
                              hearts=rec.hearts, paused=self._silent_for(rec) >= self.pause_after,
                              ready=len(rec.segments) >= READY_SEGMENTS)
            return result

    def preview(self, church, rec_id):
        """The title and description of a link to the listener's page (REC_ID: one earlier
        service, or None), as a chat program or social site shows it when the link is shared."""
        with self.lock:
            rec = church.recordings.get(rec_id) if rec_id and ID_RE.match(rec_id) else None
            if rec is not None and rec.listed() and (not rec.live or self._gone(rec)):
                return ("%s - %s" % (rec.title or date_title(rec.started_at), church.name),
                        "An earlier service from %s. Listen from the start." % church.name)
            live = self._on_air(church)
            if live is not None:
                return ("%s - %s" % (live.title, church.name),
                        "%s is live now. Listen, send a heart and join the chat." % church.name)
            return (church.name, "Listen to %s live, and to earlier services." % church.name)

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
                           if r.listed() and not r.hidden and (not r.live or self._gone(r))),
                          key=lambda r: r.started_at, reverse=True)
            return {"recordings": [{k: v for k, v in r.describe().items()
                                    if k in ("id", "title", "startedAt", "seconds", "when", "file")}
                                   for r in recs]}

    def change(self, church, body):
        with self.lock:
            rec = self._recording(church, body.get("id"))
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
                return {"ok": True, "removed": rec.id}
            if "title" in body:
                rec.title = clean_title(body["title"])
            if "hidden" in body:
                rec.hidden = body["hidden"]
            if "keep" in body:
                rec.keep = body["keep"]
            if body.get("file"):
                # The church page's "Make a download file": the single file, kept or not.
                self._queue_assembly(church, rec)
            self._save_rec(rec)
            self._assemble_if_kept(church, rec)
            return {"ok": True, "recording": rec.describe()}

    def add_file(self, church, data, content_type, title, when, seconds):
        with self.lock:
            ext = FILE_TYPES.get(content_type)
            if ext is None:
                raise ApiError(415, "Upload an .m4a, .aac or .mp3 file.")
            if not data:
                raise ApiError(400, "The file is empty.")
            rec = self._new_recording(church, title=clean_title(title), startedAt=now_ms(),
                                      state="ended", fileExt=ext, when=one_line(when).strip()[:80],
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
            if not inside(self.root, path):
                raise ApiError(404, "There is no such piece.")
            return path

    def single_file(self, church, rec_id):
        with self.lock:
            rec = self._recording(church, rec_id)
            if rec.is_file:
                path, content_type = rec.file_path(), CONTENT_TYPE_OF[rec.file_ext]
            elif rec.assembled:
                path, content_type = rec.assembled_path(), "audio/mp4"
            else:
                raise ApiError(404, "That service has no single file; use its replay playlist.")
            if not inside(self.root, path):
                raise ApiError(404, "There is no such service.")
            return path, content_type

    def download_name(self, church, rec_id):
        """What a downloaded file is called: the church and the service, without characters
        that file systems refuse."""
        with self.lock:
            rec = self._recording(church, rec_id)
            title = rec.title or date_title(rec.started_at)
            name = re.sub(r'[\\/:*?"<>|\x00-\x1f]', "", "%s - %s" % (church.name, title))
            return name.strip()[:90]

    # ----- broadcasts as one file -----

    def _assemble_if_kept(self, church, rec):
        if rec.keep:
            self._queue_assembly(church, rec)

    def _queue_assembly(self, church, rec):
        """Asks for REC's single file when it is an ended broadcast without one; True if asked."""
        if rec.is_file or rec.assembled or rec.live or not rec.segments:
            return False
        self.assembler.queue(church.slug, rec.id)
        return True

    def assemble(self, slug, rec_id):
        """The admin path's request for a single file; {"queued": bool}."""
        with self.lock:
            church = self.church(slug)
            rec = self._recording(church, rec_id)
            if rec.live:
                raise ApiError(409, "That service is still live; its file is made when it ends.")
            return {"queued": self._queue_assembly(church, rec), "file": rec.has_single_file}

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
            self._save_rec(rec)
            return True

    # ----- problem reports -----

    def report(self, church, body):
        """Check and keep a problem report; its folder is named here, never by the request."""
        report = reports.check(body)
        with self.lock:
            return reports.save(os.path.join(self.root, "reports", church.slug), church, report)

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
