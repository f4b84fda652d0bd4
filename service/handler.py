"""HTTP mechanics: the door (connection limits and time-outs), reading bodies
within their limits, the admin path's rules, applying faults, logging requests
and sending replies.

Each connection runs on its own thread, at most door.MAX_CONNECTIONS of them;
whatever goes wrong inside one request becomes a 500 reply for that request only.
A request's body is read only after its head has shown it may be this large: a
large body only from a caller with the church's booth code.
"""

import io
import re
import selectors
import socket
import socketserver
import sys
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from . import callers, door, routes, turns
from .faults import body_length, send_body
from .model import ApiError, normalise_code
from .routes import FileBody, Reply, Request, error_reply

MAX_BODY = 16 * 1024 * 1024
# Listeners', the church page's sign-in and admin bodies are small JSON; so is anything
# sent without the right booth code, which is refused before its body is read.
SMALL_BODY = 64 * 1024
HEX_DIGITS = b"0123456789abcdefABCDEF"
# The request line of a booth call (or of the admin path of tests), as it arrives.
_BOOTH_LINE = re.compile(rb"[A-Z]{3,7} /(api/booth/|admin)")
BOOTH_CALL = re.compile(r"/api/booth/(?P<slug>[a-z0-9][a-z0-9-]{0,39})/")


def _decimal(text):
    """A Content-Length as a number, or None. Only ASCII digits count: str.isdigit() also takes
    other scripts' digits and superscripts, which int() reads differently or not at all."""
    text = text.strip()
    if not text or not text.isascii() or not text.isdigit():
        return None
    return int(text)


class BodyError(Exception):
    def __init__(self, status, message, headers=None):
        super().__init__(message)
        self.status = status
        self.message = message
        self.headers = headers or {}


class App:
    """What every request thread shares."""

    def __init__(self, store, faults, log, quiet=False, admin=False, proxy=None):
        self.store = store
        # A front on this address (nginx, scripts/serve-listeners.sh) passes each caller's own
        # address in "X-Real-IP"; the limits per address apply to those, not to the front.
        self.proxy = proxy
        self.admin = admin  # the /admin path exists (tests and benchmarks only)
        self.backoff = callers.SignInBackOff()
        self.faults = faults
        self.log = log
        self.quiet = quiet
        self._print_lock = threading.Lock()

    def caller(self, address, headers):
        """The address a request comes from: the peer's, or the one its front names."""
        if self.proxy is not None and address == self.proxy:
            named = (headers.get("X-Real-IP") or "").strip()
            if named:
                return named
        return address

    def note(self, text):
        if not self.quiet:
            with self._print_lock:
                print(text, file=sys.stderr, flush=True)


class _Prefixed(io.RawIOBase):
    """A connection's bytes: those the door already read first, then the socket's."""

    def __init__(self, sock, prefix):
        self._sock = sock
        self._prefix = prefix

    def readable(self):
        return True

    def readinto(self, buffer):
        if self._prefix:
            n = min(len(buffer), len(self._prefix))
            buffer[:n] = self._prefix[:n]
            self._prefix = self._prefix[n:]
            return n
        return self._sock.recv_into(buffer)


class Server(ThreadingHTTPServer):
    """Connections are taken in by one loop that also reads each connection's first request
    head, without a thread: a crowd that connects and sends a little, or nothing, costs a
    socket each and never a thread. A connection gets its thread once its first head is in;
    the thread then serves it (and later requests on it) as http.server does."""

    daemon_threads = True
    allow_reuse_address = True
    # A crowd connecting at once waits in the kernel's queue rather than being dropped
    # there (a dropped connection attempt is only tried again a second or more later).
    request_queue_size = 4096
    ACCEPTS_PER_TURN = 256
    HEAD_LIMIT = 64 * 1024  # a first head longer than this goes to a thread to be refused there

    def __init__(self, address, app, door_keeper=None, listener_turns=None):
        self.address_family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        self.app = app
        self.door = door_keeper or door.Door()
        self.turns = listener_turns or turns.Turns()
        self.first_bytes = {}  # socket -> what the loop read of it, for its thread
        super().__init__(address, Handler)

    def serve_forever(self, poll_interval=0.5):
        # socketserver's own loop, with the waiting connections in the same selector.
        self._BaseServer__is_shut_down.clear()
        heads = {}  # socket -> (client address, bytes so far)
        self.socket.setblocking(False)
        try:
            with selectors.DefaultSelector() as selector:
                selector.register(self.socket, selectors.EVENT_READ)
                while not self._BaseServer__shutdown_request:
                    for key, _ in selector.select(poll_interval):
                        if key.fileobj is self.socket:
                            self._take_in(selector, heads)
                        else:
                            self._read_head(selector, heads, key.fileobj)
                for sock in list(heads):
                    self._let_go(selector, heads, sock)
        finally:
            self._BaseServer__shutdown_request = False
            self._BaseServer__is_shut_down.set()

    def _take_in(self, selector, heads):
        for _ in range(self.ACCEPTS_PER_TURN):
            try:
                sock, address = self.socket.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return  # out of files for a moment: the queue waits
            # The front's connections are each a caller of their own at the door.
            peer = address if address[0] == self.app.proxy else address[0]
            if not self.door.enter(sock, peer):
                door.turn_away(sock)
                sock.close()
                continue
            sock.setblocking(False)
            heads[sock] = (address, b"")
            selector.register(sock, selectors.EVENT_READ)

    def _read_head(self, selector, heads, sock):
        try:
            data = sock.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:  # closed by its client, or dropped by the door
            self._let_go(selector, heads, sock)
            return
        address, so_far = heads[sock]
        so_far += data
        if b"\r\n\r\n" not in so_far and b"\n\n" not in so_far and len(so_far) <= self.HEAD_LIMIT:
            heads[sock] = (address, so_far)
            self.door.head_started(sock)
            return
        selector.unregister(sock)
        del heads[sock]
        sock.setblocking(True)
        self.first_bytes[sock] = so_far
        try:
            self.process_request(sock, address)  # a thread of its own from here on
        except Exception:
            self.first_bytes.pop(sock, None)
            self.shutdown_request(sock)

    def _let_go(self, selector, heads, sock):
        selector.unregister(sock)
        del heads[sock]
        self.door.leave(sock)
        sock.close()

    def shutdown_request(self, request):
        self.door.leave(request)
        super().shutdown_request(request)

    def server_bind(self):
        # HTTPServer would look up the host's full name here, which can hang on
        # machines without working name resolution; the name is not needed.
        socketserver.TCPServer.server_bind(self)
        self.server_name = self.server_address[0]
        self.server_port = self.server_address[1]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LumenhallService/1"
    sys_version = ""
    # A body or an answer that makes no progress for this long gives its thread back; waiting
    # for a request head is the door's business (shorter).
    timeout = 30
    # Each reply leaves in one write; without this a reply's last piece could wait for the
    # client's acknowledgement of the one before (about 40 ms on a kept-alive connection).
    disable_nagle_algorithm = True
    turn = False  # this request holds one of the listeners' turns

    def version_string(self):
        return self.server_version

    def setup(self):
        super().setup()
        first = self.server.first_bytes.pop(self.connection, b"")
        if first:
            self.rfile.close()  # the socket stays open; only this reader of it goes
            self.rfile = io.BufferedReader(_Prefixed(self.connection, first), self.rbufsize if self.rbufsize > 0
                                           else io.DEFAULT_BUFFER_SIZE)

    def handle_one_request(self):
        keeper = self.server.door
        keeper.waiting(self.connection)
        try:
            if not self.rfile.peek(1):
                self.close_connection = True  # closed by the client, or dropped by the door
                return
        except (OSError, ValueError):
            self.close_connection = True
            return
        keeper.head_started(self.connection)
        # Reading the head is work too: a listener's call takes its turn before it, judged by
        # the request line at the front of what has arrived; the booth's never waits for one.
        try:
            first = self.rfile.peek(256)
        except (OSError, ValueError):
            self.close_connection = True
            return
        self.turn = _BOOTH_LINE.match(first) is None
        if self.turn and not self.server.turns.take():
            self.turn = False
            super().handle_one_request()  # read as usual, answered busy
            return
        try:
            super().handle_one_request()
        finally:
            self._give_turn()

    def _give_turn(self):
        if self.turn:
            self.turn = False
            self.server.turns.give()

    def handle(self):
        # A client that drops its connection between requests (a reset, a broken pipe) is a
        # normal event on a network, not a fault of the service.
        try:
            super().handle()
        except (ConnectionResetError, BrokenPipeError):
            self.close_connection = True

    def do_GET(self):
        self._dispatch()

    do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = do_GET

    def log_request(self, code="-", size="-"):
        pass  # _dispatch writes its own line, without headers

    def log_message(self, format, *args):
        self.server.app.note("%s %s" % (self.client_address[0], format % args))

    def _body_limit(self):
        """(bytes this request's body may have, the refusal for a larger one)."""
        path = self.path.partition("?")[0]
        if self.server.app.admin and path.startswith("/admin/") and \
                callers.admin_refusal(self.client_address[0], self.headers, self.server.server_address[1]) is None:
            return MAX_BODY, (413, "The request body is larger than 16 MiB.")  # tests' fault rules
        match = BOOTH_CALL.match(path)
        code = self.headers.get("x-booth-code")
        if match and code:
            try:
                self.server.app.store.authorise(match.group("slug"), code)
                return MAX_BODY, (413, "The request body is larger than 16 MiB.")
            except ApiError as e:
                return SMALL_BODY, (e.status, e.message)
        if match:
            return SMALL_BODY, (401, "A booth code is needed.")
        return SMALL_BODY, (413, "This call takes a body of at most 64 KiB.")

    def handle_expect_100(self):
        # Invite the body only when it will be taken; a body over the limit gets
        # its refusal straight away instead.
        length = _decimal(self.headers.get("Content-Length", ""))
        if length is not None and length > self._body_limit()[0]:
            return True
        return super().handle_expect_100()

    def _read_body(self):
        limit, refusal = self._body_limit()
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            return self._read_chunked(limit, refusal)
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        length = _decimal(length)
        if length is None:
            raise BodyError(400, "Content-Length is not a number.")
        if length > limit:
            raise BodyError(*refusal)
        body = self.rfile.read(length)
        if len(body) != length:
            raise BodyError(400, "The request body ended early.")
        return body

    def _read_chunked(self, limit, refusal):
        parts, total = [], 0
        while True:
            line = self.rfile.readline(1024)
            size_text = line.split(b";", 1)[0].strip()
            # Only hex digits: int() would also take a sign ("-5" reads to the end of the
            # connection, past the limit), "0x" or "_".
            if not size_text or size_text.strip(HEX_DIGITS):
                raise BodyError(400, "Malformed chunked body.")
            size = int(size_text, 16)
            if size == 0:
                while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                    pass  # trailers
                return b"".join(parts)
            total += size
            if total > limit:
                raise BodyError(*refusal)
            parts.append(self.rfile.read(size))
            self.rfile.readline(1024)

    def _dispatch(self):
        if not self.server.door.busy(self.connection):
            self.close_connection = True
            return
        started = time.monotonic()
        if not self.turn and not self._may_skip_turn():
            if self.headers.get("Content-Length", "0").strip() not in ("", "0") or self.headers.get("Transfer-Encoding"):
                self.close_connection = True  # its body is still on the wire
            self._send(error_reply(503, "The service is busy. Try again in a few seconds.", {"Retry-After": "5"}),
                       started, self.path)
            return
        try:
            sending = self._answer(started)
        finally:
            self._give_turn()  # the answer's way to the caller, however slow, holds no turn
        if sending is not None:
            self._send(*sending)

    def _may_skip_turn(self):
        # The booth's calls and the admin path of tests; what the request line said, parsed.
        return self.path.startswith(("/api/booth/", "/admin"))

    def _answer(self, started):
        """Works on the call: the arguments of _send for its answer, or None when nothing is sent."""
        app = self.server.app
        peer = app.caller(self.client_address[0], self.headers)
        target = self.path
        path = target.partition("?")[0]
        code = self.headers.get("x-booth-code")
        # A call with a code is a try at the code; an address that tried too many wrong ones
        # waits, and its call is not looked at (nor its body read).
        signing = path.startswith("/api/booth/") and bool(code and normalise_code(code))
        wait = app.backoff.wait(peer) if signing else 0
        try:
            if wait:
                raise BodyError(429, "Too many wrong booth codes came from this computer. Wait %d seconds, "
                                "then try again." % wait, {"Retry-After": str(wait)})
            body = self._read_body()
            problem = None
        except BodyError as e:
            body, problem = b"", e
            self.close_connection = True  # the rest of the body is still on the wire
        except (OSError, socket.timeout):
            self.close_connection = True
            return None
        req = Request(self.command, target, self.headers, body, peer)

        if app.admin and (req.path == "/admin" or req.path.startswith("/admin/")):
            refusal = callers.admin_refusal(peer, self.headers, self.server.server_address[1])
            if problem:
                reply = error_reply(problem.status, problem.message, problem.headers)
            elif refusal:
                reply = error_reply(*refusal)
                app.note('%s "%s %s" refused: %s' % (peer, self.command, target, refusal[1]))
            else:
                reply = self._run(app, req, routes.ADMIN_ROUTES)
            return reply, started, target

        church = app.store.church_of_code(code) if code else None
        entry = app.log.open(peer, self.command, target, code is not None,
                             church.slug if church else None,
                             self.headers.get("Content-Type"), body)
        if signing and not wait:
            self._count_try(app, peer, path, church)
        if problem:
            app.log.close(entry, problem.status, started, None)
            return error_reply(problem.status, problem.message, problem.headers), started, target

        fault = app.faults.take(self.command, target)
        fault_id = fault["id"] if fault else None
        routed_target, routed_body = app.faults.translate(target, body)
        if (routed_target, routed_body) != (target, body):
            req = Request(self.command, routed_target, self.headers, routed_body, peer)
        if fault and fault["delayMs"]:
            time.sleep(fault["delayMs"] / 1000)
        if fault and fault["close"]:
            if fault["handled"]:
                lost = self._run(app, req, routes.ROUTES)  # done, but the answer is lost
                if isinstance(lost.body, FileBody):
                    lost.body.close()
            app.log.close(entry, 0, started, fault_id)
            self.close_connection = True
            app.note('%s "%s %s" closed by fault %d' % (peer, self.command, target, fault_id))
            return None
        if fault and fault["status"] is not None:
            if fault["text"] is not None:
                reply = routes.Reply(fault["status"], fault["text"].encode("utf-8"),
                                     "text/plain; charset=utf-8", dict(fault["headers"]))
            else:
                reply = routes.json_reply(fault["status"], fault["body"], fault["headers"])
        elif self.command == "OPTIONS" and req.path.startswith("/api/listen/"):
            reply = Reply(204, headers={"Access-Control-Allow-Origin": "*",
                                        "Access-Control-Allow-Methods": "GET, POST",
                                        "Access-Control-Allow-Headers": "Content-Type"})
        else:
            reply = self._run(app, req, routes.ROUTES)
            reply.body = app.faults.hand_out(fault, reply.body)
        app.log.close(entry, reply.status, started, fault_id)
        return reply, started, target, fault_id, fault

    @staticmethod
    def _count_try(app, peer, path, church):
        """Tells the back-off whether this call's code was right for the church it names."""
        if path == "/api/booth/login":
            right = church is not None
        else:
            match = BOOTH_CALL.match(path)
            if not match or match.group("slug") not in app.store.churches:
                return  # no church named: no code was tried
            right = church is not None and church.slug == match.group("slug")
        if right:
            app.backoff.succeeded(peer)
        else:
            app.backoff.failed(peer)

    def _run(self, app, req, table):
        try:
            return routes.route(app, req, table, callers.booth_refusal if table is routes.ROUTES else None)
        except Exception:
            traceback.print_exc(file=sys.stderr)
            return error_reply(500, "Something went wrong in the service.")

    def _send(self, reply, started, target, fault_id=None, fault=None):
        try:
            self.send_response(reply.status)
            if reply.content_type:
                self.send_header("Content-Type", reply.content_type)
            for name, value in reply.headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(body_length(reply.body, fault)))
            if self.close_connection:
                self.send_header("Connection", "close")
            self._headers_buffer.append(b"\r\n")
            head = b"".join(self._headers_buffer)
            self._headers_buffer = []
            body = reply.body
            if self.command == "HEAD":
                self.wfile.write(head)
            elif fault and (fault["size"] is not None or fault["trickleMs"]):
                self.wfile.write(head)
                send_body(self.wfile, body, fault)
            elif isinstance(body, FileBody):
                # The head with the first block, then block by block as the client takes them.
                self.wfile.write(head + body.read_block())
                while body.left > 0:
                    block = body.read_block()
                    if not block:
                        # The file got shorter while it was sent; the length already went out.
                        self.close_connection = True
                        break
                    self.wfile.write(block)
            else:
                self.wfile.write(head + body)
        except OSError:
            self.close_connection = True
        finally:
            if isinstance(reply.body, FileBody):
                reply.body.close()
        ms = int((time.monotonic() - started) * 1000)
        self.server.app.note('%s "%s %s" %d %d ms%s' % (
            self.client_address[0], self.command, target, reply.status, ms,
            " (fault %d)" % fault_id if fault_id else ""))
