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
import collections

LISTENER_TURNS = 4          # listeners' calls worked on at once
TURN_WAIT_SECONDS = 2.0     # the longest a listener's call waits for its turn


class Turns:
    """First come, first served: a turn that comes free goes to the call that has waited
    longest. (A semaphore under a time-out could lose a turn that came free at the moment
    its waiter gave up; here a turn handed to a waiter that is gone is handed on.)"""

    def __init__(self, turns=LISTENER_TURNS, wait=TURN_WAIT_SECONDS):
        self.count = turns
        self.wait = wait
        self._free = turns
        self._waiting = collections.deque()  # futures: True once given a turn, False when too late
        self._busy = 0

    async def take(self):
        """True once a turn is free; False when none came within the wait (counted)."""
        while self._waiting and self._waiting[0].done():
            self._waiting.popleft()  # gave up waiting
        if self._free > 0 and not self._waiting:
            self._free -= 1
            return True
        loop = asyncio.get_running_loop()
        turn = loop.create_future()
        self._waiting.append(turn)
        late = loop.call_later(self.wait, lambda: turn.done() or turn.set_result(False))
        try:
            got = await turn
        except asyncio.CancelledError:
            if turn.done() and not turn.cancelled() and turn.result():
                self.give()  # given a turn just as the call went away: the next one has it
            raise
        finally:
            late.cancel()
        if not got:
            self._busy += 1
        return got

    def give(self):
        while self._waiting:
            turn = self._waiting.popleft()
            if not turn.done():
                turn.set_result(True)
                return
        self._free += 1

    def take_tally(self):
        """Calls answered busy since the last call."""
        busy, self._busy = self._busy, 0
        return busy
