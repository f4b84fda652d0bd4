"""The service as an aiohttp application: make_app() builds it from the store, the fault book
and the request log; ROUTES is its route table; MIDDLEWARES, in order, are the gates every
call passes through before its endpoint (routes.py) runs.

Everything here runs on the event loop and never waits on the disk: an endpoint (which reads
and writes the store's files) runs on a bounded pool of threads, the booth's on a pool of its
own, so a crowd of listeners never stands between the booth and the store. Listeners' calls
take turns (turns.py) once their whole request has arrived; a call with the church's right
booth code never waits for a turn.
"""

import asyncio
import concurrent.futures
import functools
import sys
import time
import traceback

from aiohttp import web

from . import callers, routes
from .faults import body_length
from .model import ApiError, normalise_code
from .routes import SLUG, RID, SEQ, FileBody, Reply, Request, error_reply
from .turns import Turns

MAX_BODY = 16 * 1024 * 1024
# Listeners', the church page's sign-in and admin bodies are small JSON; so is anything
# sent without the right booth code, which is refused before its body is read.
SMALL_BODY = 64 * 1024
# A request's head and body arrive within these, counted from its first byte (the door
# times the head): a small body quickly, the booth's segment or file at a slow church's pace.
SMALL_BODY_SECONDS = 10.0
LARGE_BODY_SECONDS = 120.0
BUSY = "The service is busy. Try again in a few seconds."
SERVER_NAME = "LumenhallService/1"

# Keys of the app and of each request (aiohttp's mappings).
STORE, FAULTS, LOG, OPTIONS, BACKOFF, TURNS, BOOTH_POOL, LISTENER_POOL = (
    "store", "faults", "log", "options", "backoff", "turns", "booth_pool", "listener_pool")


class Options:
    def __init__(self, quiet=False, admin=False, proxy=None, port=0, front_secret=None):
        self.quiet = quiet
        self.admin = admin      # the /admin path exists (tests and benchmarks only)
        self.proxy = proxy      # a front (nginx) connects from this address
        self.port = port        # where this service listens, for the admin path's Host rule
        # What the front sends in FRONT_HEADER on each of its calls: only a call carrying it
        # names its caller in X-Real-IP (another program at the front's address cannot).
        self.front_secret = front_secret


FRONT_HEADER = "x-lumenhall-front"


def note(request, text):
    if not request.app[OPTIONS].quiet:
        print(text, file=sys.stderr, flush=True)


# ----- who is calling -----

def caller_address(request):
    """The address a request comes from: the peer's, or the one its front names."""
    peer = request.remote or ""
    options = request.app[OPTIONS]
    if options.proxy is not None and peer == options.proxy and options.front_secret \
            and request.headers.get(FRONT_HEADER, "") == options.front_secret:
        named = (request.headers.get("X-Real-IP") or "").strip()
        if named:
            return named
    return peer


def is_admin_path(path):
    return path == "/admin" or path.startswith("/admin/")


def classify(request):
    """("booth" | "admin" | "listener", the church whose code the call holds or None).
    A booth call counts as the booth's only with the right code for the church it names."""
    if "who" in request:
        return request["who"], request["code_church"]
    store = request.app[STORE]
    path = request.path
    code = request.headers.get("x-booth-code")
    church = store.church_of_code(code) if code else None
    who = "listener"
    if path.startswith("/api/booth/") and church is not None:
        slug = path[len("/api/booth/"):].split("/", 1)[0]
        if slug == church.slug or path == "/api/booth/login":
            who = "booth"
    elif request.app[OPTIONS].admin and is_admin_path(path) and callers.admin_refusal(
            request.remote or "", request.headers, request.app[OPTIONS].port) is None:
        who = "admin"
    request["who"], request["code_church"] = who, church
    return who, church


def body_limit(request):
    """(bytes this request's body may have, (status, message) for a larger one)."""
    who, _ = classify(request)
    if who in ("booth", "admin"):
        return MAX_BODY, (413, "The request body is larger than 16 MiB.")
    path = request.path
    if path.startswith("/api/booth/") and path != "/api/booth/login":
        slug = path[len("/api/booth/"):].split("/", 1)[0]
        code = request.headers.get("x-booth-code")
        if code:
            try:
                request.app[STORE].authorise(slug, code)
            except ApiError as e:
                return SMALL_BODY, (e.status, e.message)
        else:
            return SMALL_BODY, (401, "A booth code is needed.")
    return SMALL_BODY, (413, "This call takes a body of at most 64 KiB.")


def _decimal(text):
    """A Content-Length as a number, or None. Only ASCII digits count."""
    text = text.strip()
    if not text or not text.isascii() or not text.isdigit():
        return None
    return int(text)


class BodyError(Exception):
    def __init__(self, status, message, headers=None):
        super().__init__(message)
        self.status, self.message, self.headers = status, message, headers or {}


async def expect_continue(request):
    """"100 Continue" only for a body that will be taken; a larger one gets its refusal at once."""
    length = _decimal(request.headers.get("Content-Length", ""))
    if length is not None and length > body_limit(request)[0]:
        return None  # body_gate answers, without the body
    if request.version >= (1, 1) and request.headers.get("Expect", "").lower() == "100-continue":
        request.writer.write(b"HTTP/1.1 100 Continue\r\n\r\n")
    return None


async def read_body(request):
    limit, refusal = body_limit(request)
    length = request.headers.get("Content-Length")
    chunked = "chunked" in request.headers.get("Transfer-Encoding", "").lower()
    if length is not None and not chunked:
        number = _decimal(length)
        if number is None:
            raise BodyError(400, "Content-Length is not a number.")
        if number > limit:
            raise BodyError(*refusal)
    elif not chunked:
        return b""
    seconds = LARGE_BODY_SECONDS if limit == MAX_BODY else SMALL_BODY_SECONDS
    parts, total = [], 0
    try:
        async with asyncio.timeout(seconds):
            while True:
                block = await request.content.readany()
                if not block:
                    break
                total += len(block)
                if total > limit:
                    raise BodyError(*refusal)
                parts.append(block)
    except asyncio.TimeoutError:
        raise BodyError(408, "The request body came too slowly.")
    body = b"".join(parts)
    if length is not None and not chunked and len(body) != _decimal(length):
        raise BodyError(400, "The request body ended early.")
    return body


# ----- replies -----

def to_response(reply, close=False):
    resp = web.Response(status=reply.status, body=reply.body if isinstance(reply.body, bytes) else b"")
    if reply.content_type:
        resp.headers["Content-Type"] = reply.content_type
    elif not reply.body:
        resp.headers.pop("Content-Type", None)
    for name, value in reply.headers.items():
        resp.headers[name] = value
    if close:
        resp.force_close()
    return resp


def refuse(status, message, headers=None, close=False):
    return to_response(error_reply(status, message, headers), close)


def body_is_on_the_wire(request):
    return bool(request.headers.get("Transfer-Encoding")) or \
        request.headers.get("Content-Length", "0").strip() not in ("", "0")


# ----- the middlewares, in the order a call meets them -----

def being_answered(request):
    """Tells the door the call is being answered (it is no longer dropped to make room);
    a call whose connection the door dropped meanwhile goes no further."""
    protocol = request.protocol
    if hasattr(protocol, "serving") and not protocol.serving():
        protocol.force_close()
        raise ConnectionResetError("dropped by the door")


@web.middleware
async def access_log(request, handler):
    """The door learns the call is being answered; stderr gets a line per call."""
    request["started"] = time.monotonic()
    # The booth's call is being answered from its head on; anyone else's once its body is in
    # too (body_gate): until then the door may drop it to make room.
    if classify(request)[0] == "booth":
        being_answered(request)
    resp = await handler(request)
    if not is_admin_path(request.path) or request.app[OPTIONS].admin:
        ms = int((time.monotonic() - request["started"]) * 1000)
        fault = request.get("fault_id")
        note(request, '%s "%s %s" %d %d ms%s' % (
            caller_address(request), request.method, request.raw_path, resp.status, ms,
            " (fault %d)" % fault if fault else ""))
    return resp


def proves_the_broadcast(request):
    """A segment of the church's live broadcast with its right code: it names the broadcast's
    session, a secret only the booth that started it holds, so it is no guess of a code."""
    who, church = classify(request)
    if who != "booth" or request.method != "PUT" or not request.path.endswith("/seg"):
        return False
    live = request.app[STORE].live_session(church)
    return live is not None and request.query.get("session") == live


@web.middleware
async def sign_in_backoff(request, handler):
    """An address that sent too many wrong booth codes waits: its calls with a code are answered
    429 unread (a right code too, or the wait would tell a guesser which code is right). The
    booth's segments of its live broadcast are never held back."""
    code = request.headers.get("x-booth-code")
    request["signing"] = request.path.startswith("/api/booth/") and bool(code and normalise_code(code)) \
        and not proves_the_broadcast(request)
    if request["signing"]:
        wait = request.app[BACKOFF].wait(caller_address(request))
        if wait:
            request["early"] = BodyError(429, "Too many wrong booth codes came from this computer. Wait %d "
                                         "seconds, then try again." % wait, {"Retry-After": str(wait)})
        else:
            count_try(request, classify(request)[1])
    return await handler(request)


@web.middleware
async def held_room(request, handler):
    """A connection let in on the room kept for booth calls makes only calls with a booth code
    (each tried like any other: a wrong one is counted and answered as it would be)."""
    protocol = request.protocol
    if hasattr(protocol, "held") and protocol.held() and not request.get("signing") \
            and classify(request)[0] != "booth":
        return refuse(503, BUSY, {"Retry-After": "5"}, close=True)
    return await handler(request)


@web.middleware
async def body_gate(request, handler):
    """The whole body, within its limit and its deadline, before any turn is taken."""
    if "early" not in request:
        try:
            request["body"] = await read_body(request)
        except BodyError as e:
            request["early"] = e
        except (ConnectionError, asyncio.CancelledError):
            raise
        except Exception as e:  # the parser found the body malformed
            request["early"] = BodyError(400, "Malformed request body (%s)." % type(e).__name__)
    if "early" in request:
        request["body"] = b""
    if classify(request)[0] != "booth":
        being_answered(request)
    return await handler(request)


@web.middleware
async def admin_gate(request, handler):
    """The admin path: only with --admin, and then only for this computer's own calls."""
    if not is_admin_path(request.path) or not request.app[OPTIONS].admin:
        return await handler(request)
    if "early" in request:
        e = request["early"]
        return refuse(e.status, e.message, e.headers, close=body_is_on_the_wire(request))
    refusal = callers.admin_refusal(request.remote or "", request.headers, request.app[OPTIONS].port)
    if refusal:
        note(request, '%s "%s %s" refused: %s' % (request.remote, request.method, request.raw_path, refusal[1]))
        return refuse(*refusal)
    return await handler(request)


@web.middleware
async def listener_turns(request, handler):
    """Listeners' calls take turns; the booth's (with its right code) and admin calls never wait."""
    if classify(request)[0] != "listener" or is_admin_path(request.path) and request.app[OPTIONS].admin:
        return await handler(request)
    turns = request.app[TURNS]
    if not await turns.take():
        return refuse(503, BUSY, {"Retry-After": "5"}, close="early" in request and body_is_on_the_wire(request))
    try:
        return await handler(request)
    finally:
        turns.give()


@web.middleware
async def request_log(request, handler):
    """Every call but the admin path's is logged as it arrived; a call with a code is a try of it."""
    if is_admin_path(request.path) and request.app[OPTIONS].admin:
        return await handler(request)
    app = request.app
    code = request.headers.get("x-booth-code")
    church = classify(request)[1]
    entry = app[LOG].open(caller_address(request), request.method, request.raw_path, code is not None,
                          church.slug if church else None, request.headers.get("Content-Type"), request["body"])
    request["log_entry"] = entry
    status = 0
    try:
        if "early" in request:
            e = request["early"]
            resp = refuse(e.status, e.message, e.headers, close=body_is_on_the_wire(request))
        else:
            resp = await handler(request)
        status = resp.status if not request.get("closed") else 0
        return resp
    finally:
        app[LOG].close(entry, status, request["started"], request.get("fault_id"))


def count_try(request, church):
    """Tells the back-off whether this call's code was right for the church it names."""
    store, peer, path = request.app[STORE], caller_address(request), request.path
    if path == "/api/booth/login":
        right = church is not None
    else:
        slug = path[len("/api/booth/"):].split("/", 1)[0]
        if slug not in store.churches:
            return  # no church named: no code was tried
        right = church is not None and church.slug == slug
    if right:
        request.app[BACKOFF].succeeded(peer)
    else:
        request.app[BACKOFF].failed(peer)


@web.middleware
async def site_rules(request, handler):
    """Booth calls that change something: no other site's Origin, JSON where JSON is sent."""
    slug = request.match_info.get("slug")
    known = slug is None or slug in request.app[STORE].churches
    if known and getattr(request.match_info, "http_exception", None) is None:
        refusal = callers.booth_refusal(request.method, request.path, request.headers)
        if refusal:
            return refuse(*refusal)
    return await handler(request)


@web.middleware
async def fault_rules(request, handler):
    """The admin path's fault rules (tests): a call answered otherwise than usual."""
    app = request.app
    if not app[OPTIONS].admin or is_admin_path(request.path):
        return await handler(request)
    faults = app[FAULTS]
    fault = faults.take(request.method, request.raw_path)
    request["fault_id"] = fault["id"] if fault else None
    target, body = faults.translate(request.raw_path, request["body"])
    if (target, body) != (request.raw_path, request["body"]):
        request["routed"] = (target, body)
    if fault is None:
        return await handler(request)
    if fault["delayMs"]:
        await asyncio.sleep(fault["delayMs"] / 1000)
    if fault["close"]:
        if fault["handled"]:
            await handler(request)  # done, but the answer is lost
        request["closed"] = True
        note(request, '%s "%s %s" closed by fault %d' % (caller_address(request), request.method,
                                                          request.raw_path, fault["id"]))
        request.protocol.force_close()
        raise ConnectionResetError("closed by fault %d" % fault["id"])
    if fault["status"] is not None:
        if fault["text"] is not None:
            reply = Reply(fault["status"], fault["text"].encode("utf-8"), "text/plain; charset=utf-8",
                          dict(fault["headers"]))
        else:
            reply = routes.json_reply(fault["status"], fault["body"], fault["headers"])
    else:
        request["fault"] = fault
        return await handler(request)
    return await send_shaped(request, reply, fault)


async def send_shaped(request, reply, fault):
    """A reply sent as a fault rule shapes it: SIZE bytes, or one byte at a time."""
    if fault is None or (fault["size"] is None and not fault["trickleMs"]):
        return to_response(reply)
    body = reply.body
    if isinstance(body, FileBody):
        body = await asyncio.get_running_loop().run_in_executor(request.app[BOOTH_POOL], body.read_all)
        reply.body.close()
    resp = web.StreamResponse(status=reply.status, headers=reply.headers)
    if reply.content_type:
        resp.headers["Content-Type"] = reply.content_type
    resp.content_length = body_length(body, fault)
    await resp.prepare(request)
    if request.method == "HEAD":
        return resp
    if fault["size"] is not None:
        chunk, left = b"x" * 65536, fault["size"]
        while left > 0:
            piece = chunk[:min(left, 65536)]
            await resp.write(piece)
            left -= len(piece)
    else:
        for i in range(len(body)):
            await resp.write(body[i:i + 1])
            await asyncio.sleep(fault["trickleMs"] / 1000)
    await resp.write_eof()
    return resp


@web.middleware
async def json_errors(request, handler):
    """aiohttp's own refusals (unknown path, another method) in the service's words, as JSON."""
    try:
        return await handler(request)
    except web.HTTPMethodNotAllowed as e:
        allowed = sorted(m for m in e.allowed_methods if m != "HEAD")
        return refuse(405, "That path does not take %s." % request.method, {"Allow": ", ".join(allowed)})
    except web.HTTPNotFound:
        return refuse(404, "Not found.")


@web.middleware
async def cors(request, handler):
    """A church's own website may call the listeners' side: the preflight is answered here."""
    if request.method == "OPTIONS" and request.path.startswith("/api/listen/"):
        return web.Response(status=204, headers={"Access-Control-Allow-Origin": "*",
                                                 "Access-Control-Allow-Methods": "GET, POST",
                                                 "Access-Control-Allow-Headers": "Content-Type"})
    return await handler(request)


MIDDLEWARES = [access_log, sign_in_backoff, held_room, body_gate, admin_gate, listener_turns, request_log,
               json_errors, cors, fault_rules, site_rules]


# ----- endpoints: routes.py's functions, run off the loop -----

def endpoint(fn, on_loop=False):
    """An aiohttp handler for FN(app, req, **match) of routes.py, run on a pool of threads; or,
    ON_LOOP (it writes no file: it answers from memory, or reads a stored file that never
    changes and is read often, so the system keeps it in memory), on the loop itself when the
    store is free."""
    async def handle(request):
        app = request.app
        target, body = request.get("routed", (request.raw_path, request["body"]))
        req = Request(request.method, target, request.headers, body, caller_address(request))
        pool = app[BOOTH_POOL] if request.get("who") in ("booth", "admin") else app[LISTENER_POOL]
        args = dict(request.match_info)
        store = app[STORE]
        if on_loop and store.lock.acquire(blocking=False):
            # On the loop, unless a thread holds the store (the loop would wait for that
            # thread's disk): then the call goes to a thread itself.
            try:
                reply = _run(AppView(app), req, fn, args)
            finally:
                store.lock.release()
        else:
            loop = asyncio.get_running_loop()
            reply = await loop.run_in_executor(pool, functools.partial(_run, AppView(app), req, fn, args))
        fault = request.get("fault")
        if fault is not None:
            reply.body = app[FAULTS].hand_out(fault, reply.body)
            return await send_shaped(request, reply, fault)
        if isinstance(reply.body, FileBody):
            return FileStream(reply, None if on_loop else pool)
        return to_response(reply)
    return handle


class AppView:
    """What routes.py's endpoints use of the application: app.store, app.faults, app.log."""

    def __init__(self, app):
        self.store, self.faults, self.log = app[STORE], app[FAULTS], app[LOG]


def _run(view, req, fn, args):
    try:
        return fn(view, req, **args)
    except ApiError as e:
        return error_reply(e.status, e.message, e.headers)
    except Exception:
        traceback.print_exc(file=sys.stderr)
        return error_reply(500, "Something went wrong in the service.")


class FileStream(web.StreamResponse):
    """A stored file, sent block by block as the client takes them, the reads on POOL (on the
    loop when POOL is None). It is sent once every gate has let go of the call: a slow
    listener's download holds no turn."""

    def __init__(self, reply, pool):
        super().__init__(status=reply.status, headers=reply.headers)
        if reply.content_type:
            self.headers["Content-Type"] = reply.content_type
        self.content_length = len(reply.body)
        self._file = reply.body
        self._pool = pool

    async def write_eof(self, data=b""):
        if self._eof_sent:
            return
        body = self._file
        loop = asyncio.get_running_loop()
        try:
            if self._req is not None and self._req.method != "HEAD":
                while body.left > 0:
                    block = body.read_block() if self._pool is None else \
                        await loop.run_in_executor(self._pool, body.read_block)
                    if not block:
                        # The file got shorter while it was sent; the length already went out.
                        self._req.protocol.force_close()
                        raise ConnectionResetError("the file got shorter while it was sent")
                    await self.write(block)
        finally:
            body.close()
        await super().write_eof(data)


def _routes():
    e = endpoint
    booth = "/api/booth/{slug:%s}" % SLUG.replace("(?P<slug>", "(?:")
    rid = "{rid:%s}" % RID.replace("(?P<rid>", "(?:")
    seq = "{seq:%s}" % SEQ.replace("(?P<seq>", "(?:")
    slug = "{slug:%s}" % SLUG.replace("(?P<slug>", "(?:")
    return [
        web.post("/api/booth/login", e(routes.login)),
        web.post(booth + "/start", e(routes.start)),
        web.post(booth + "/title", e(routes.title)),
        web.put(booth + "/seg", e(routes.segment)),
        web.post(booth + "/stop", e(routes.stop)),
        web.post(booth + "/settings", e(routes.settings)),
        web.post(booth + "/chat", e(routes.booth_chat)),
        web.get(booth + "/chat", e(routes.booth_poll)),
        web.get(booth + "/recordings", e(routes.recordings)),
        web.post(booth + "/recording", e(routes.change_recording)),
        web.post(booth + "/report", e(routes.report)),
        web.post(booth + "/file", e(routes.upload_file)),
        web.get("/live/%s.m3u8" % slug, e(routes.live, True)),
        web.get("/replay/%s/%s.m3u8" % (slug, rid), e(routes.replay, True)),
        web.get("/seg/%s/%s/%s.aac" % (slug, rid, seq), e(routes.seg, True)),
        web.get("/file/%s/%s" % (slug, rid), e(routes.single_file)),
        web.get("/api/listen/" + slug, e(routes.listen_status, True)),
        web.get("/api/listen/%s/chat" % slug, e(routes.listen_poll, True)),
        web.post("/api/listen/%s/chat" % slug, e(routes.listen_chat)),
        web.post("/api/listen/%s/heart" % slug, e(routes.heart)),
        web.get("/api/listen/%s/recordings" % slug, e(routes.public_recordings, True)),
        web.get("/c/" + slug, e(routes.listener_page, True)),
        web.get("/booth", e(routes.church_page, True)),
        web.get("/web/{name:[a-z0-9.]{1,40}}", e(routes.web_file, True)),
    ]


def _admin_routes():
    e = endpoint
    return [
        web.get("/admin/log", e(routes.admin_log)),
        web.delete("/admin/log", e(routes.admin_clear_log)),
        web.post("/admin/faults", e(routes.admin_add_fault)),
        web.get("/admin/faults", e(routes.admin_faults)),
        web.delete("/admin/faults", e(routes.admin_clear_faults)),
        web.post("/admin/reset", e(routes.admin_reset)),
        web.get("/admin/state", e(routes.admin_state)),
        web.get("/admin/proof", e(routes.admin_proof)),
        web.post("/admin/file", e(routes.admin_file)),
    ]


def make_app(store, faults, log, backoff=None, options=None, turns=None):
    """The application: the store and its helpers, the route table and the gates."""
    options = options or Options()
    app = web.Application(middlewares=MIDDLEWARES, client_max_size=MAX_BODY)
    app[STORE], app[FAULTS], app[LOG], app[OPTIONS] = store, faults, log, options
    app[BACKOFF] = backoff or callers.SignInBackOff()
    app[TURNS] = turns or Turns()
    # Listeners' endpoints never run more at once than they have turns; the booth's have their own.
    app[LISTENER_POOL] = concurrent.futures.ThreadPoolExecutor(app[TURNS].count, thread_name_prefix="listeners")
    app[BOOTH_POOL] = concurrent.futures.ThreadPoolExecutor(4, thread_name_prefix="booth")
    table = _routes() + (_admin_routes() if options.admin else [])
    for route in table:
        if route.method == "GET":  # and HEAD, answered as GET without its body
            app.router.add_get(route.path, route.handler, expect_handler=expect_continue)
        else:
            app.router.add_route(route.method, route.path, route.handler, expect_handler=expect_continue)

    async def name_the_server(request, response):
        response.headers["Server"] = SERVER_NAME
    app.on_response_prepare.append(name_the_server)

    async def shut(app):
        app[LISTENER_POOL].shutdown(wait=False)
        app[BOOTH_POOL].shutdown(wait=False)
    app.on_cleanup.append(shut)
    return app
