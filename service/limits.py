"""Slowing down a listener who posts too fast, without touching anyone else.

Each listener has a bucket of tokens that refills at a steady rate up to a
small burst; a message takes one token, and a listener with none left is
told to wait. Buckets are kept per listener key, so one busy or hostile
listener never uses up another's allowance.
"""

import math
import time


class RateLimit:
    def __init__(self, burst, per_second, clock=time.monotonic):
        self.burst = float(burst)
        self.per_second = float(per_second)
        self.clock = clock
        self._buckets = {}  # key -> (tokens, time of the last update)

    def take(self, key):
        """0 when KEY may go ahead now (a token is used), else the whole seconds to wait."""
        now = self.clock()
        tokens, then = self._buckets.get(key, (self.burst, now))
        tokens = min(self.burst, tokens + (now - then) * self.per_second)
        if tokens >= 1:
            self._buckets[key] = (tokens - 1, now)
            self._forget_idle(now)
            return 0
        self._buckets[key] = (tokens, now)
        return max(1, math.ceil((1 - tokens) / self.per_second))

    def _forget_idle(self, now):
        # A full bucket says nothing a new one would not; dropping them keeps the
        # table as small as the number of listeners who posted lately.
        if len(self._buckets) < 1024:
            return
        refill = self.burst / self.per_second
        self._buckets = {k: v for k, v in self._buckets.items() if now - v[1] < refill}
