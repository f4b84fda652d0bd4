"""The store's broadcasts: starting, naming, stopping and the segments they are made of, with
what the admin path shows of them."""

import os
import time

from ..model import ApiError, ID_RE, clean_title, date_title, listed_recording, now_ms


class Broadcasts:
    def __init__(self, lock, disk, churches, listening, archive, proof):
        self.lock, self.disk, self.churches = lock, disk, churches
        self.listening, self.archive, self.proof = listening, archive, proof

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
        with self.lock, self.disk.keeping(church, church.current()):
            title = clean_title(title)
            started = now_ms()
            older = church.current()
            if older:
                # Another computer takes over: the older booth's next upload gets 409.
                older.state = "replaced"
                older.ended_at = started
                self.disk.save_record(older)
                self.archive.assemble_if_kept(church, older)
                self.listening.publish(church, older, seqs=())
            rec = self.disk.new_recording(church, title=title or date_title(started),
                                      startedAt=started, state="live")
            rec.last_arrival = time.monotonic()
            self.disk.save_record(rec)
            self.listening.publish(church)
            return {"session": rec.id, "title": rec.title}

    def retitle(self, church, session, title):
        with self.lock:
            rec = self._live_session(church, session)
            title = clean_title(title)
            with self.disk.keeping(rec):
                rec.title = title or date_title(rec.started_at)
                self.disk.save_record(rec)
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
                with self.disk.keeping(rec):
                    with open(path + ".tmp", "wb") as f:
                        f.write(data)
                    os.replace(path + ".tmp", path)
                    rec.segments.append((seq, ms, levels))
                    self.disk.save_record(rec)
                self.proof.queue(church.slug, rec.id, seq, path, ms)
                self.listening.publish(church, rec, [seq])
            rec.last_arrival = time.monotonic()
            reply = {"listeners": self.listening.count_listeners(church, rec)}
            heard = self.proof.latest(church.slug, rec.id)
            if heard:
                reply["heard"] = heard
            return reply

    def stop(self, church, session, loudness=None):
        with self.lock:
            rec = self._session(church, session)
            if rec.live:
                with self.disk.keeping(rec):
                    rec.state = "ended"
                    rec.ended_at = now_ms()
                    if loudness:
                        rec.loudness = loudness
                    self.disk.save_record(rec)
                self.archive.assemble_if_kept(church, rec)
                self.listening.publish(church, rec, seqs=())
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
            church = self.churches.church(slug)
            if rec_id is None:
                recs = sorted((r for r in church.recordings.values() if not r.is_file),
                              key=lambda r: r.started_at)
                if not recs:
                    raise ApiError(404, "That church has not broadcast yet.")
                rec = recs[-1]
            else:
                rec = listed_recording(church, rec_id)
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
                                listeners=self.listening.count_listeners(church, rec), hearts=rec.hearts,
                                heard=self.proof.latest(church.slug, rec.id))
                result.append(item)
            return {"churches": result}
