"""Turns: how many listeners' calls the service works on at once.

The service is one Python process. With a thousand listeners' calls in hand at once, each
would wait for the interpreter behind all the others, and the booth's upload with them. So
listeners' calls take turns: a few are worked on at once and the rest wait on the event loop,
first come first served, costing nothing while they wait. A call takes its turn only once its
whole request (head and body) is in, so a slow sender holds no turn. One that waited too long
is answered "busy" at once (503 with Retry-After, which players and the listener's page try
again after) rather than late. The booth's calls never wait for a turn.
"""

import asyncio

LISTENER_TURNS = 4          # listeners' calls worked on at once
TURN_WAIT_SECONDS = 2.0     # the longest a listener's call waits for its turn


class Turns:
    def __init__(self, turns=LISTENER_TURNS, wait=TURN_WAIT_SECONDS):
        self.count = turns
        self.wait = wait
        self._free = None  # made on the loop that uses it
        self._busy = 0

    async def take(self):
        """True once a turn is free; False when none came within the wait (counted)."""
        if self._free is None:
            self._free = asyncio.Semaphore(self.count)
        try:
            await asyncio.wait_for(self._free.acquire(), self.wait)
            return True
        except asyncio.TimeoutError:
            self._busy += 1
            return False

    def give(self):
        self._free.release()

    def take_tally(self):
        """Calls answered busy since the last call."""
        busy, self._busy = self._busy, 0
        return busy
