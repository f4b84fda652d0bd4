"""The store's files: each church's settings and each broadcast's record and counters under
the data folder (model.py says the layout), and the rule every change keeps: whole or not at all."""

import contextlib
import json
import os
import secrets
import sys
import threading

from ..model import ApiError, ID_RE, Recording, write_json


class Disk:
    def __init__(self, root):
        self.root = root
        # Recordings whose counters changed since they were last written (flush_counters).
        self._counted = set()
        self._counted_lock = threading.Lock()

    @contextlib.contextmanager
    def keeping(self, *things):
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

    def save_church(self, church):
        write_json(os.path.join(church.folder, "church.json"), {
            "chatOn": church.chat_on, "blocked": sorted(church.blocked),
            "nextMessage": church.next_message})

    def save_record(self, rec):
        write_json(os.path.join(rec.folder, "meta.json"), rec.to_json())
        self.write_counters(rec)

    def save_counters(self, rec):
        """REC's counters are written within a second (flush_counters): hearts and listeners
        come many a second, and a call that counts one never waits for the disk."""
        with self._counted_lock:
            self._counted.add(rec)

    def write_counters(self, rec):
        with self._counted_lock:
            self._counted.discard(rec)
        write_json(rec.counters_path(), rec.counters_json())

    def flush_counters(self, lock):
        """Writes the counters that changed (under the store's LOCK); one that cannot be written
        is tried again next time, and said on stderr."""
        with self._counted_lock:
            counted, self._counted = self._counted, set()
        for rec in counted:
            with lock:
                if not os.path.isdir(rec.folder):
                    continue  # removed meanwhile
                try:
                    write_json(rec.counters_path(), rec.counters_json())
                except OSError as e:
                    print("store: counters of %s not written, tried again: %r" % (rec.id, e), file=sys.stderr,
                          flush=True)
                    with self._counted_lock:
                        self._counted.add(rec)

    def new_recording(self, church, **meta):
        while True:
            rec_id = secrets.token_hex(8)
            if rec_id not in church.recordings:
                break
        folder = os.path.join(church.folder, "recordings", rec_id)
        os.makedirs(os.path.join(folder, "seg"))
        rec = Recording(folder, dict(meta, id=rec_id))
        church.recordings[rec_id] = rec
        return rec

    def load(self, church):
        """CHURCH's settings and recordings as the data folder holds them."""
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
            self.save_record(rec)
