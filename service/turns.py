"""Turns: how many listeners' calls the service works on at once.

The service is one Python process, and a thread working on a call needs the interpreter's
single lock for every step. With a thousand listeners' calls in hand at once, every thread
(the booth's upload among them) waits for that lock behind all the others: at 3000 listeners
an upload took tens of seconds. So listeners' calls take turns: a few are worked on at once
and the rest wait without competing for the lock, first come first served. A call that waited
too long is answered "busy" at once (503 with Retry-After, which players and the listener's
page try again after) rather than late. The booth's calls never wait for a turn.
"""

import threading

LISTENER_TURNS = 4          # listeners' calls worked on at once
TURN_WAIT_SECONDS = 2.0     # the longest a listener's call waits for its turn


class Turns:
    def __init__(self, turns=LISTENER_TURNS, wait=TURN_WAIT_SECONDS):
        self.wait = wait
        self._free = threading.BoundedSemaphore(turns)
        self._lock = threading.Lock()
        self._busy = 0

    def take(self):
        """True once a turn is free; False when none came within the wait (counted)."""
        if self._free.acquire(timeout=self.wait):
            return True
        with self._lock:
            self._busy += 1
        return False

    def give(self):
        self._free.release()

    def take_tally(self):
        """Calls answered busy since the last call."""
        with self._lock:
            busy, self._busy = self._busy, 0
            return busy
