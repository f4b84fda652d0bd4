"""The door: how many connections may be open at once, in all and per peer address,
and how long one may sit without handing in a whole request head.

Every connection has its own thread, which mostly waits. A connection is "waiting"
from its opening, or the end of its last answer, until its next request head is
complete; only waiting connections are ever dropped. When a newcomer finds the house
full (in all, or for its own address) the connection that has waited longest makes
room for it, so a crowd that opens connections and sends nothing, or sends a byte at
a time, keeps churning itself while whoever sends whole requests (the booth's uploads,
listeners' playlist fetches) is served at once. A newcomer is turned away only when
no one waits: every connection is being answered.
"""

import collections
import socket
import sys
import threading
import time

# Limits, named in README.md's service notes.
MAX_CONNECTIONS = 4096     # open at once, in all
MAX_PER_PEER = 64          # open at once from one address
IDLE_SECONDS = 15.0        # a kept-alive connection with no new request is closed after this
HEAD_SECONDS = 10.0        # from a request's first byte to the end of its head
SWEEP_SECONDS = 0.5

_BUSY_BODY = b'{"error":"The service is busy. Try again in a few seconds."}'
BUSY_REPLY = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
              b"Retry-After: 5\r\nConnection: close\r\nContent-Length: %d\r\n\r\n%s" % (len(_BUSY_BODY), _BUSY_BODY))


class _Conn:
    __slots__ = ("sock", "peer", "since", "head_from", "waiting")

    def __init__(self, sock, peer, now):
        self.sock = sock
        self.peer = peer
        self.since = now        # waiting since
        self.head_from = None   # first byte of the request head arrived at
        self.waiting = True


class Door:
    def __init__(self, total=MAX_CONNECTIONS, per_peer=MAX_PER_PEER, idle=IDLE_SECONDS, head=HEAD_SECONDS,
                 clock=time.monotonic):
        self.total, self.per_peer, self.idle, self.head = total, per_peer, idle, head
        self.clock = clock
        self._lock = threading.Lock()
        self._open = {}                                  # socket -> _Conn
        self._peers = collections.Counter()              # address -> open connections
        self._waiting = collections.OrderedDict()        # socket -> _Conn, longest wait first
        self._refused = 0
        self._dropped = 0

    def enter(self, sock, peer):
        """True when SOCK may come in (making room if need be); False to turn it away."""
        with self._lock:
            now = self.clock()
            victims = []
            if self._peers[peer] >= self.per_peer:
                victim = next((c for c in self._waiting.values() if c.peer == peer), None)
                if victim is None:
                    self._refused += 1
                    return False
                victims.append(victim)
            if len(self._open) - len(victims) >= self.total:
                victim = next((c for c in self._waiting.values() if c not in victims), None)
                if victim is None:
                    self._refused += 1
                    return False
                victims.append(victim)
            for victim in victims:
                self._forget(victim)
            self._dropped += len(victims)
            conn = _Conn(sock, peer, now)
            self._open[sock] = conn
            self._peers[peer] += 1
            self._waiting[sock] = conn
        for victim in victims:
            _drop(victim.sock)
        return True

    def waiting(self, sock):
        """SOCK waits for its next request head from now."""
        with self._lock:
            conn = self._open.get(sock)
            if conn is not None:
                conn.since, conn.head_from, conn.waiting = self.clock(), None, True
                self._waiting[sock] = conn
                self._waiting.move_to_end(sock)

    def head_started(self, sock):
        with self._lock:
            conn = self._open.get(sock)
            if conn is not None and conn.waiting and conn.head_from is None:
                conn.head_from = self.clock()

    def busy(self, sock):
        """SOCK's request head is in: it is being answered and is not dropped. False when
        the door dropped it meanwhile: its head may have been cut short, so it is not served."""
        with self._lock:
            conn = self._open.get(sock)
            if conn is None:
                return False
            conn.waiting = False
            self._waiting.pop(sock, None)
            return True

    def leave(self, sock):
        with self._lock:
            conn = self._open.get(sock)
            if conn is not None:
                self._forget(conn)

    def _forget(self, conn):
        self._open.pop(conn.sock, None)
        self._waiting.pop(conn.sock, None)
        self._peers[conn.peer] -= 1
        if self._peers[conn.peer] <= 0:
            del self._peers[conn.peer]

    def sweep(self):
        """Drops connections idle past IDLE or with a head unfinished past HEAD; how many."""
        with self._lock:
            now = self.clock()
            late = [c for c in self._waiting.values()
                    if (c.head_from is None and now - c.since > self.idle)
                    or (c.head_from is not None and now - c.head_from > self.head)]
            for conn in late:
                self._forget(conn)
        for conn in late:
            _drop(conn.sock)
        return len(late)

    def counts(self):
        with self._lock:
            return {"open": len(self._open), "waiting": len(self._waiting), "peers": len(self._peers)}

    def take_tallies(self):
        """(turned away, dropped to make room) since the last call."""
        with self._lock:
            tallies = (self._refused, self._dropped)
            self._refused = self._dropped = 0
            return tallies

    def run_sweeper(self, stopping, every=SWEEP_SECONDS, report_every=10.0):
        """Sweeps until STOPPING is set; says on stderr when the door was full (at most every
        REPORT_EVERY seconds), whether or not the access log is on."""
        last_report = self.clock()
        while not stopping.wait(every):
            self.sweep()
            if self.clock() - last_report >= report_every:
                last_report = self.clock()
                refused, dropped = self.take_tallies()
                if refused or dropped:
                    print("connections: %d turned away and %d waiting ones dropped to make room "
                          "in the last %d s" % (refused, dropped, report_every), file=sys.stderr, flush=True)


def _drop(sock):
    # Wakes the connection's thread (its read ends); the thread closes the socket itself.
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def turn_away(sock):
    """A short 503 for a newcomer that cannot come in, without waiting for anything."""
    try:
        sock.setblocking(False)
        sock.send(BUSY_REPLY)
        sock.shutdown(socket.SHUT_WR)
    except OSError:
        pass
