"""The door: how many connections may be open at once, in all and per peer address,
how long one may sit without handing in a whole request head, and how long a head may be.

Door keeps the counts; DoorHandler is aiohttp's connection protocol with the door in front
of it: every connection is a few objects on the event loop, never a thread. A connection is "waiting"
from its opening, or the end of its last answer, until its next request head is
complete; only waiting connections are ever dropped. When a newcomer finds the house
full (in all, or for its own address) the connection that has waited longest makes
room for it, so a crowd that opens connections and sends nothing, or sends a byte at
a time, keeps churning itself while whoever sends whole requests (the booth's uploads,
listeners' playlist fetches) is served at once. A newcomer is turned away only when
no one waits: every connection is being answered.
"""

import collections
import http
import json
import socket
import sys
import threading
import time

from aiohttp import web
from aiohttp.web_protocol import RequestHandler

# Limits, named in README.md's service notes.
MAX_CONNECTIONS = 4096     # open at once, in all
MAX_PER_PEER = 64          # open at once from one address
IDLE_SECONDS = 15.0        # a kept-alive connection with no new request is closed after this
HEAD_SECONDS = 10.0        # from a request's first byte to the end of its head
HEAD_BYTES = 64 * 1024     # the longest request head, every one on a connection
# Kept beyond those for calls with a booth code (the booth, the church's page): a crowd that
# fills the house, or one address's share, never shuts the church's own calls out.
HELD_TOTAL = 64
HELD_PER_PEER = 4
SWEEP_SECONDS = 0.5

_BUSY_BODY = b'{"error":"The service is busy. Try again in a few seconds."}'
BUSY_REPLY = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
              b"Retry-After: 5\r\nConnection: close\r\nContent-Length: %d\r\n\r\n%s" % (len(_BUSY_BODY), _BUSY_BODY))


_LONG_BODY = b'{"error":"The request head is too long."}'
LONG_HEAD_REPLY = (b"HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: application/json; charset=utf-8\r\n"
                   b"Connection: close\r\nContent-Length: %d\r\n\r\n%s" % (len(_LONG_BODY), _LONG_BODY))


class _Conn:
    __slots__ = ("sock", "peer", "since", "head_from", "waiting", "head_bytes", "held")

    def __init__(self, sock, peer, now):
        self.sock = sock
        self.peer = peer
        self.since = now        # waiting since
        self.head_from = None   # first byte of the request head arrived at
        self.waiting = True
        self.head_bytes = 0     # of the head that is coming in
        self.held = False       # let in on the room kept for booth calls


class Door:
    def __init__(self, total=MAX_CONNECTIONS, per_peer=MAX_PER_PEER, idle=IDLE_SECONDS, head=HEAD_SECONDS,
                 clock=time.monotonic, held_total=0, held_per_peer=0):
        """HELD_TOTAL and HELD_PER_PEER connections are kept for booth calls beyond the limits:
        a newcomer that finds no room is let in on them, and may then make only calls with a
        booth code (held()); a neighbour that fills its address cannot shut the booth out."""
        self.total, self.per_peer, self.idle, self.head = total, per_peer, idle, head
        self.held_total, self.held_per_peer = held_total, held_per_peer
        self._held = collections.Counter()               # address -> connections let in on the room kept
        self.clock = clock
        self._lock = threading.Lock()
        self._open = {}                                  # socket -> _Conn
        self._peers = collections.Counter()              # address -> open connections
        self._waiting = collections.OrderedDict()        # socket -> _Conn, longest wait first
        self._refused = 0
        self._dropped = 0

    def _room(self, peer, held):
        """The waiting connections to drop so that a newcomer from PEER fits (on the room kept
        for booth calls when HELD), or None when it does not fit."""
        counts, limit = (self._held, self.held_per_peer) if held else (self._peers, self.per_peer)
        total, limit_total = (sum(self._held.values()), self.held_total) if held else (
            len(self._open) - sum(self._held.values()), self.total)
        victims = []
        if counts[peer] >= limit:
            victim = next((c for c in self._waiting.values() if c.peer == peer and c.held == held), None)
            if victim is None:
                return None
            victims.append(victim)
        if total - len(victims) >= limit_total:
            victim = next((c for c in self._waiting.values() if c.held == held and c not in victims), None)
            if victim is None:
                return None
            victims.append(victim)
        return victims

    def enter(self, sock, peer):
        """True when SOCK may come in (making room if need be); False to turn it away."""
        with self._lock:
            now = self.clock()
            held = False
            victims = self._room(peer, False)
            if victims is None and self.held_total:
                held = True
                victims = self._room(peer, True)
            if victims is None:
                self._refused += 1
                return False
            for victim in victims:
                self._forget(victim)
            self._dropped += len(victims)
            conn = _Conn(sock, peer, now)
            conn.held = held
            self._open[sock] = conn
            (self._held if held else self._peers)[peer] += 1
            self._waiting[sock] = conn
        for victim in victims:
            _drop(victim.sock)
        return True

    def held(self, sock):
        """SOCK came in on the room kept for booth calls: it may make only calls with a code."""
        with self._lock:
            conn = self._open.get(sock)
            return conn is not None and conn.held

    def waiting(self, sock):
        """SOCK waits for its next request head from now."""
        with self._lock:
            conn = self._open.get(sock)
            if conn is not None:
                conn.since, conn.head_from, conn.waiting, conn.head_bytes = self.clock(), None, True, 0
                self._waiting[sock] = conn
                self._waiting.move_to_end(sock)

    def head_started(self, sock):
        with self._lock:
            conn = self._open.get(sock)
            if conn is not None and conn.waiting and conn.head_from is None:
                conn.head_from = self.clock()

    def head_arrived(self, sock, n):
        """N more bytes of SOCK's request head came in; False once its head is longer than allowed."""
        with self._lock:
            conn = self._open.get(sock)
            if conn is None or not conn.waiting:
                return True
            if conn.head_from is None:
                conn.head_from = self.clock()
            conn.head_bytes += n
            return conn.head_bytes <= HEAD_BYTES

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
        counts = self._held if conn.held else self._peers
        counts[conn.peer] -= 1
        if counts[conn.peer] <= 0:
            del counts[conn.peer]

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
            return {"open": len(self._open), "waiting": len(self._waiting),
                    "peers": len(set(self._peers) | set(self._held))}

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
    # The connection's reading ends, and its protocol closes it.
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


class DoorHandler(RequestHandler):
    """aiohttp's protocol for one connection, with the door in front: let in or turned away
    as it opens, its heads timed and measured as they come in, and told apart while it is
    being answered (never dropped then) and while it waits."""

    def __init__(self, manager, door, peer_of, **kwargs):
        super().__init__(manager, **kwargs)
        self._door = door
        self._peer_of = peer_of
        self._sock = None
        self._head_tail = b""  # the last bytes of the head so far: its end may straddle two reads
        self._in_head = True

    def connection_made(self, transport):
        sock = transport.get_extra_info("socket")
        if not self._door.enter(sock, self._peer_of(transport.get_extra_info("peername"))):
            transport.write(BUSY_REPLY)
            transport.close()
            return
        self._sock = sock
        super().connection_made(transport)

    def connection_lost(self, exc):
        if self._sock is None:
            return  # turned away at the door
        self._door.leave(self._sock)
        super().connection_lost(exc)

    def data_received(self, data):
        if self._sock is not None and self._in_head:
            seen = self._head_tail + data
            end = seen.find(b"\r\n\r\n")
            if end < 0:
                end = seen.find(b"\n\n")
            head_part = len(data) if end < 0 else max(0, end + 4 - len(self._head_tail))
            if not self._door.head_arrived(self._sock, head_part):
                if self.transport is not None:
                    self.transport.write(LONG_HEAD_REPLY)
                self.force_close()
                return
            if end >= 0:
                self._in_head = False  # the body follows; the next head is counted afresh
            else:
                self._head_tail = seen[-3:]
        super().data_received(data)

    def held(self):
        return self._sock is not None and self._door.held(self._sock)

    def serving(self):
        """The call's head is in: it is being answered and is not dropped. False when the door
        dropped the connection meanwhile (its head may have been cut short)."""
        return self._sock is not None and self._door.busy(self._sock)

    async def finish_response(self, request, resp, start_time):
        sock = self._sock
        # The head and a short body leave in one piece: without the cork each would be sent
        # at once on its own, and a client could read the head without its body.
        _cork(sock, 1)
        try:
            return await super().finish_response(request, resp, start_time)
        finally:
            _cork(sock, 0)
            if sock is not None:
                self._head_tail, self._in_head = b"", True
                self._door.waiting(sock)

    def handle_error(self, request, status=500, exc=None, message=None):
        """A request the parser refused, or a fault of the service: JSON like every other answer."""
        if self.transport is None or isinstance(exc, ConnectionError):
            raise ConnectionError("the connection is closed")  # nothing to answer on
        if status >= 500:
            self.log_exception("Error handling request", exc_info=exc)
            text = "Something went wrong in the service."
        else:
            text = "The request is malformed: %s" % (getattr(exc, "message", None) or message or "unreadable")
        if request.writer.output_size > 0:
            raise ConnectionError("an answer was already on its way")
        if status < 500:
            # A request the parser could not read has no version of its own; the answer is
            # HTTP/1.1 like every other, and the connection ends with it.
            body = json.dumps({"error": text}, ensure_ascii=False).encode("utf-8")
            self.transport.write(b"HTTP/1.1 %d %s\r\nContent-Type: application/json; charset=utf-8\r\n"
                                 b"Connection: close\r\nContent-Length: %d\r\n\r\n%s" % (
                                     status, http.HTTPStatus(status).phrase.encode(), len(body), body))
            self.close()
            raise ConnectionError("refused: %s" % text)
        resp = web.Response(status=status, body=json.dumps({"error": text}, ensure_ascii=False).encode("utf-8"),
                            content_type="application/json", charset="utf-8")
        resp.force_close()
        return resp


def _cork(sock, on):
    if sock is None:
        return
    try:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, on)
    except (OSError, AttributeError):
        pass
