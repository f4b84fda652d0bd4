"""What the service keeps and does: broadcasts, segments, chat, listeners, recordings and
reports, in memory and under the data folder (model.py says the layout).

Store is made of parts, each an object with its own state that is handed what it shares
with the others: Disk (disk.py: the files, and every change whole or not at all), Churches
(churches.py), Listening (listening.py: listeners, playlists and the public files), Chat
(chat.py: chat and hearts), Recordings (recordings.py: earlier services and their single
files), Broadcasts (broadcasts.py) and Reports (reports.py). Store answers for all of them.

Every public method takes the store's one lock, so the threads working on calls see a
consistent state. Failures are raised as ApiError with the status and the plain-English text
that goes back in the reply's "error".
"""

import threading

from ..proof import Proof
from ..public import PublicFiles
from .broadcasts import Broadcasts
from .chat import Chat
from .churches import Churches
from .disk import Disk
from .listening import Listening
from .recordings import Recordings
from .reports import Reports


class Store:
    def __init__(self, root, churches, listener_window=30.0, pause_after=30.0, gone_after=1800.0):
        """CHURCHES is a list of (code, slug, name); the rest is Listening's."""
        self.root = root
        self.lock = threading.RLock()
        self.disk = Disk(root)
        self.churches = Churches(root, churches)
        self.proof = Proof()
        self.public = PublicFiles(root)
        self.listening = Listening(self.lock, self.disk, self.churches, self.public,
                                   listener_window, pause_after, gone_after)
        self.chat = Chat(self.lock, self.disk, self.listening)
        self.archive = Recordings(self.lock, self.disk, self.churches, self.listening, self.proof)
        self.broadcasts = Broadcasts(self.lock, self.disk, self.churches, self.listening, self.archive,
                                     self.proof)
        self.reports = Reports(self.lock, root)
        for part, names in [
            (self.churches, "church church_of_code login authorise"),
            (self.broadcasts, "start retitle put_segment stop live_session proof_report overview"),
            (self.chat, "set_chat booth_message remove_message booth_poll listener_message listener_poll heart"),
            (self.listening, "live_playlist replay_playlist segment_file single_file download_name status "
                             "preview refresh_public publish_all"),
            (self.archive, "recordings public_recordings change add_file sweep assemble"),
            (self.reports, "report"),
        ]:
            for name in names.split():
                setattr(self, name, getattr(part, name))

        for church in self.churches.values():
            self.disk.load(church)
        # Kept services that ended before the last stop and still lack their single file.
        for church in self.churches.values():
            for rec in church.recordings.values():
                self.archive.assemble_if_kept(church, rec)
        self.publish_all()

    def flush(self):
        """Writes what is kept in memory for a moment (the counters); every second and at the end."""
        self.disk.flush_counters(self.lock)
