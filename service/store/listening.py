"""What the store tells listeners: who is listening, the live and replay playlists,
the broadcast's status, the link preview and where a segment or single file lies."""

import re
import time

from .. import hls
from ..limits import RateLimit
from ..model import ApiError, CONTENT_TYPE_OF, ID_RE, RECENT_END_MS, date_title, inside, listed_recording, now_ms

# A player joining a broadcast starts once this many segments are there, so that it does
# not run dry while the next one is still on its way.
READY_SEGMENTS = 2
# One address (a household, a church's own network) may bring many listeners, but not a new
# one every moment: past this burst, one new listener a second is counted per address (the
# others are served all the same, and counted as tokens come back).
NEW_LISTENER_BURST, NEW_LISTENERS_PER_SECOND = 64, 1


class Listening:
    """The listeners' side of every broadcast and recording."""

    def __init__(self, lock, disk, churches, public, listener_window, pause_after, gone_after):
        """A live broadcast with no new segment for PAUSE_AFTER seconds shows listeners that its
        connection paused; after GONE_AFTER seconds it counts as ended for them (its booth may
        still finish it). A listener counts for LISTENER_WINDOW seconds after it was last seen."""
        self.lock, self.disk, self.churches, self.public = lock, disk, churches, public
        self.listener_window = listener_window
        self.pause_after = pause_after
        self.gone_after = gone_after
        self.new_listener_limit = RateLimit(NEW_LISTENER_BURST, NEW_LISTENERS_PER_SECOND)

    def _silent_for(self, rec):
        """Seconds since REC's last segment arrived (or since it started)."""
        return time.monotonic() - rec.last_arrival

    def gone(self, rec):
        """A live broadcast silent so long that listeners are told it ended. Its booth may
        still be catching up, so it stays live for the booth, which can send on or stop it."""
        return rec.live and self._silent_for(rec) >= self.gone_after

    def on_air(self, church):
        """The live broadcast as listeners see it."""
        rec = church.current()
        return None if rec is None or self.gone(rec) else rec

    def count_listeners(self, church, rec):
        cutoff = time.monotonic() - self.listener_window
        for key, seen in list(church.listeners.items()):
            if seen < cutoff:
                del church.listeners[key]
        count = len(church.listeners)
        if count > rec.peak:
            with self.disk.keeping(rec):
                rec.peak = count
                self.disk.save_counters(rec)
        return count

    def _live_text(self, church):
        """(the live playlist text or None when not on the air, the broadcast its listeners
        count for or None)."""
        rec = church.current()
        if rec is not None and self.gone(rec):
            # Listeners were told it ended: their players get its end too.
            return (self._playlist(church, rec, live_window=True) if rec.segments else None), None
        if rec is None:
            # A broadcast that ended a moment ago still gives players its end.
            rec = church.chat_room()
            if rec is None or not rec.segments or not rec.ended_at \
                    or now_ms() - rec.ended_at > RECENT_END_MS:
                return None, None
            return self._playlist(church, rec, live_window=True), None
        return self._playlist(church, rec, live_window=True), rec

    def _count_listener(self, church, rec, who, peer):
        if who not in church.listeners and self.new_listener_limit.take((church.slug, peer)):
            return  # too many new listeners from PEER at once: counted later, if they stay
        church.listeners[who] = time.monotonic()
        if who not in rec.listener_keys:
            with self.disk.keeping(rec):
                rec.listener_keys.add(who)
                rec.unique += 1
                self.disk.save_counters(rec)
        self.count_listeners(church, rec)

    def live_playlist(self, church, who, peer=""):
        """The live playlist text, counting WHO (from address PEER) as a listener; None when
        not on the air."""
        with self.lock:
            text, rec = self._live_text(church)
            if rec is not None:
                self._count_listener(church, rec, who, peer)
            return text

    def _playlist(self, church, rec, live_window):
        first = max(0, len(rec.segments) - hls.LIVE_WINDOW) if live_window else 0
        entries = [(ms, "/seg/%s/%s/%d.aac" % (church.slug, rec.id, seq))
                   for seq, ms, _ in rec.segments[first:]]
        ended = not rec.live or self.gone(rec)
        kind = None if live_window else ("VOD" if ended else "EVENT")
        target = hls.target_duration(ms for _, ms, _ in rec.segments)
        return hls.media_playlist(entries, first, target, ended=ended, playlist_type=kind)

    def status(self, church, who=None, peer=""):
        """The broadcast as the listener's page shows it. WHO, when given, is a listener whose
        player plays it: counted as one that fetched the live playlist (a front or a CDN may
        hand out the playlist without the service seeing it)."""
        with self.lock:
            rec = self.on_air(church)
            if rec is not None and who is not None:
                self._count_listener(church, rec, who, peer)
            result = {"church": church.name, "live": rec is not None, "chatOn": church.chat_on}
            if rec:
                # "paused": no new sound for a while (the booth lost its connection or closed
                # without stopping); players wait, and go on by themselves when it comes back.
                # "ready": enough sound for a player to start and keep going.
                result.update(id=rec.id, title=rec.title, listeners=self.count_listeners(church, rec),
                              hearts=rec.hearts, paused=self._silent_for(rec) >= self.pause_after,
                              ready=len(rec.segments) >= READY_SEGMENTS)
            return result

    def preview(self, church, rec_id):
        """The title and description of a link to the listener's page (REC_ID: one earlier
        service, or None), as a chat program or social site shows it when the link is shared."""
        with self.lock:
            rec = church.recordings.get(rec_id) if rec_id and ID_RE.match(rec_id) else None
            if rec is not None and rec.listed() and (not rec.live or self.gone(rec)):
                return ("%s - %s" % (rec.title or date_title(rec.started_at), church.name),
                        "An earlier service from %s. Listen from the start." % church.name)
            live = self.on_air(church)
            if live is not None:
                return ("%s - %s" % (live.title, church.name),
                        "%s is live now. Listen, send a heart and join the chat." % church.name)
            return (church.name, "Listen to %s live, and to earlier services." % church.name)

    # ----- files for listeners -----

    def replay_playlist(self, church, rec_id):
        with self.lock:
            rec = listed_recording(church, rec_id)
            if rec.is_file:
                raise ApiError(404, "That service is one file; fetch it from /file/.")
            return self._playlist(church, rec, live_window=False)

    def segment_file(self, church, rec_id, seq):
        with self.lock:
            rec = church.recordings.get(rec_id)
            if rec is None or not any(s == seq for s, _, _ in rec.segments):
                raise ApiError(404, "There is no such piece.")
            path = rec.segment_path(seq)
            if not inside(self.disk.root, path):
                raise ApiError(404, "There is no such piece.")
            return path

    def single_file(self, church, rec_id):
        with self.lock:
            rec = listed_recording(church, rec_id)
            if rec.is_file:
                path, content_type = rec.file_path(), CONTENT_TYPE_OF[rec.file_ext]
            elif rec.assembled:
                path, content_type = rec.assembled_path(), "audio/mp4"
            else:
                raise ApiError(404, "That service has no single file; use its replay playlist.")
            if not inside(self.disk.root, path):
                raise ApiError(404, "There is no such service.")
            return path, content_type

    def download_name(self, church, rec_id):
        """What a downloaded file is called: the church and the service, without characters
        that file systems refuse."""
        with self.lock:
            rec = listed_recording(church, rec_id)
            title = rec.title or date_title(rec.started_at)
            name = re.sub(r'[\\/:*?"<>|\x00-\x1f]', "", "%s - %s" % (church.name, title))
            return name.strip()[:90]

    # ----- the same files, as plain files for a front (public.py) -----

    def publish(self, church, rec=None, seqs=()):
        """Brings CHURCH's live playlist file up to date, and REC's replay playlist with its
        segments SEQS (all of them when SEQS is None)."""
        text, _ = self._live_text(church)
        address = "/live/%s.m3u8" % church.slug
        if text is None:
            self.public.remove(address)
        else:
            self.public.write(address, text)
        if rec is None or rec.is_file or not rec.segments:
            return
        for seq in ([s for s, _, _ in rec.segments] if seqs is None else seqs):
            self.public.link("/seg/%s/%s/%d.aac" % (church.slug, rec.id, seq), rec.segment_path(seq))
        self.public.write("/replay/%s/%s.m3u8" % (church.slug, rec.id), self._playlist(church, rec, live_window=False))

    def unpublish(self, church, rec):
        self.public.remove("/replay/%s/%s.m3u8" % (church.slug, rec.id))
        self.public.remove("/seg/%s/%s" % (church.slug, rec.id))

    def publish_all(self):
        """Every church's public files as the store holds them (at start)."""
        with self.lock:
            self.public.clear()
            for church in self.churches.values():
                for rec in church.recordings.values():
                    self.publish(church, rec, seqs=None)
                self.publish(church)

    def refresh_public(self):
        """What time alone changes: a live broadcast silent long enough counts as ended, and a
        live playlist goes some minutes after the end. Called every few seconds."""
        with self.lock:
            for church in self.churches.values():
                rec = church.current()
                self.publish(church, rec if rec is not None and self.gone(rec) else None, seqs=())
