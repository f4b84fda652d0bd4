"""The endpoints: what each method and path does, on top of the store.

Path pieces are matched against strict patterns before anything else looks
at them, so a request can only ever name a church, a recording or a segment
that the store already knows; "..", slashes, backslashes or percent-escapes
simply do not match and end in 404.
"""

import json
import os
import re
import urllib.parse

from . import hls, pages
from .faults import RuleError
from .model import ApiError, LISTENER_RE, MAX_SEGMENT_MS, listener_key, whole_texts

SLUG = r"(?P<slug>[a-z0-9][a-z0-9-]{0,39})"
RID = r"(?P<rid>[0-9a-f]{16})"
SEQ = r"(?P<seq>[0-9]{1,9})"

PLAYLIST_TYPE = "application/vnd.apple.mpegurl"
SEGMENT_TYPE = "audio/aac"

DUR_RE = re.compile(r"[0-9]{1,3}\.[0-9]{3}\Z")
LEVELS_RE = re.compile(r"(?:[0-9]{4}){1,60}\Z")
NUMBER_RE = re.compile(r"[0-9]{1,9}\Z")


class Request:
    def __init__(self, method, target, headers, body, peer):
        self.method = method
        self.target = target
        path, _, query = target.partition("?")
        self.path = path
        self.query = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
        self.headers = headers
        self.body = body
        self.peer = peer

    @property
    def code(self):
        return self.headers.get("x-booth-code")

    @property
    def content_type(self):
        value = self.headers.get("Content-Type")
        return value.split(";", 1)[0].strip().lower() if value else ""

    def json(self, allow_empty=False):
        """The body as a JSON object; 400 for anything else."""
        if not self.body.strip() and allow_empty:
            return {}
        try:
            value = whole_texts(json.loads(self.body.decode("utf-8"), parse_constant=_no_constants))
        except (UnicodeDecodeError, ValueError, RecursionError):
            raise ApiError(400, "The request body is not valid JSON.")
        if not isinstance(value, dict):
            raise ApiError(400, "The request body must be a JSON object.")
        return value

    def listener(self, body=None):
        """Who a listener request comes from (see listener_key)."""
        given = self.query.get("listener")
        if given is None and body is not None:
            given = body.get("listener")
        if given is not None and (not isinstance(given, str) or not LISTENER_RE.match(given)):
            raise ApiError(400, "\"listener\" must be 1 to 64 letters, digits, '-' or '_'.")
        return listener_key(given, self.peer, self.headers.get("User-Agent"))


def _no_constants(name):
    raise ValueError("not JSON: " + name)


class Reply:
    def __init__(self, status, body=b"", content_type=None, headers=None):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = headers or {}


def json_reply(status, value, headers=None):
    data = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    return Reply(status, data, "application/json; charset=utf-8", dict({"Cache-Control": "no-store"}, **(headers or {})))


def error_reply(status, message, headers=None):
    return json_reply(status, {"error": message}, headers)


def _public(reply):
    # Listener pages may live on the church's own website.
    reply.headers["Access-Control-Allow-Origin"] = "*"
    return reply


RANGE_RE = re.compile(r"bytes=([0-9]{0,15})-([0-9]{0,15})\Z")


class FileBody:
    """A reply body that is LENGTH bytes of an open file from its current place, sent in
    blocks as the client takes them: a download never holds a whole file in memory."""

    BLOCK = 64 * 1024

    def __init__(self, f, length):
        self.file = f
        self.left = length

    def __len__(self):
        return self.left

    def read_block(self):
        data = self.file.read(min(self.BLOCK, self.left)) if self.left > 0 else b""
        self.left -= len(data)
        if not data:
            self.left = 0
        return data

    def read_all(self):
        data = self.file.read(self.left)
        self.left = 0
        return data

    def close(self):
        self.file.close()


def _file_reply(path, content_type, cache, wanted=None):
    """A stored file, or the one byte range WANTED asks for (a "Range" header): browsers
    need ranges to seek in a single-file service."""
    try:
        f = open(path, "rb")
        size = os.fstat(f.fileno()).st_size
    except OSError:
        raise ApiError(404, "That file is gone.")
    headers = {"Cache-Control": cache, "Accept-Ranges": "bytes"}
    match = RANGE_RE.match(wanted.strip()) if wanted else None
    if match is None or not any(match.groups()):
        # No range, or one this service does not read (several ranges): the whole file.
        return _public(Reply(200, FileBody(f, size), content_type, headers))
    first, last = match.groups()
    if first:
        first, last = int(first), min(int(last), size - 1) if last else size - 1
    else:
        first, last = max(0, size - int(last)), size - 1  # the last N bytes
    if first >= size or first > last:
        f.close()
        headers["Content-Range"] = "bytes */%d" % size
        return _public(Reply(416, b"", content_type, headers))
    headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, size)
    f.seek(first)
    return _public(Reply(206, FileBody(f, last + 1 - first), content_type, headers))


def _text_number(req, name, default=None):
    value = req.query.get(name)
    if value is None and default is not None:
        return default
    if value is None or not NUMBER_RE.match(value):
        raise ApiError(400, "\"%s\" must be a whole number." % name)
    return int(value)


# ----- the booth's calls -----

def login(app, req):
    return json_reply(200, app.store.login(req.code))


def start(app, req, slug):
    church = app.store.authorise(slug, req.code)
    body = req.json(allow_empty=True)
    return json_reply(200, app.store.start(church, body.get("title", "")))


def title(app, req, slug):
    church = app.store.authorise(slug, req.code)
    body = req.json()
    return json_reply(200, app.store.retitle(church, body.get("session"), body.get("title", "")))


def segment(app, req, slug):
    church = app.store.authorise(slug, req.code)
    seq = _text_number(req, "seq")
    dur = req.query.get("dur", "")
    if not DUR_RE.match(dur):
        raise ApiError(400, "\"dur\" must be seconds with three decimals, such as 6.016.")
    ms = int(dur.replace(".", ""))
    if not 0 < ms <= MAX_SEGMENT_MS:
        raise ApiError(400, "\"dur\" must be above 0 and at most %d seconds." % (MAX_SEGMENT_MS // 1000))
    levels = req.query.get("lv", "")
    if levels and not LEVELS_RE.match(levels):
        raise ApiError(400, "\"lv\" must be digits in groups of four, at most 240.")
    if req.content_type != SEGMENT_TYPE:
        raise ApiError(415, "Segments are sent as audio/aac.")
    problem = hls.check_segment(req.body)
    if problem:
        raise ApiError(400, problem)
    return json_reply(200, app.store.put_segment(church, req.query.get("session"), seq, ms, levels, req.body))


def _loudness(body):
    """The broadcast's loudness the booth may send with its stop call, or None."""
    lufs, peak = body.get("lufs"), body.get("truePeakDbtp")
    if lufs is None and peak is None:
        return None
    for value in (lufs, peak):
        if isinstance(value, bool) or not isinstance(value, (int, float)) or not -100 <= value <= 30:
            raise ApiError(400, "\"lufs\" and \"truePeakDbtp\" must be numbers from -100 to 30.")
    return {"lufs": round(lufs, 1), "truePeakDbtp": round(peak, 1)}


def stop(app, req, slug):
    church = app.store.authorise(slug, req.code)
    body = req.json()
    return json_reply(200, app.store.stop(church, body.get("session"), _loudness(body)))


def settings(app, req, slug):
    church = app.store.authorise(slug, req.code)
    on = req.json().get("chatOn")
    if not isinstance(on, bool):
        raise ApiError(400, "\"chatOn\" must be true or false.")
    return json_reply(200, app.store.set_chat(church, on))


def booth_chat(app, req, slug):
    church = app.store.authorise(slug, req.code)
    body = req.json()
    if body.get("remove") is True or body.get("block") is True:
        n = body.get("n")
        if isinstance(n, bool) or not isinstance(n, int):
            raise ApiError(400, "\"n\" must be a message number.")
        return json_reply(200, app.store.remove_message(church, n, body.get("block") is True))
    if "text" in body:
        return json_reply(200, app.store.booth_message(church, body["text"]))
    raise ApiError(400, "Send \"text\", or \"n\" with \"remove\" or \"block\".")


def booth_poll(app, req, slug):
    church = app.store.authorise(slug, req.code)
    return json_reply(200, app.store.booth_poll(church, _text_number(req, "after", 0)))


def recordings(app, req, slug):
    church = app.store.authorise(slug, req.code)
    return json_reply(200, app.store.recordings(church))


def change_recording(app, req, slug):
    church = app.store.authorise(slug, req.code)
    return json_reply(200, app.store.change(church, req.json()))


def report(app, req, slug):
    church = app.store.authorise(slug, req.code)
    return json_reply(200, app.store.report(church, req.json()))


def upload_file(app, req, slug):
    """An old recording added as one file (the church web page's job)."""
    church = app.store.authorise(slug, req.code)
    seconds = req.query.get("seconds", "0")
    try:
        seconds = float(seconds)
    except ValueError:
        seconds = -1
    if not 0 <= seconds < 10 ** 6:
        raise ApiError(400, "\"seconds\" must be the length in seconds.")
    return json_reply(200, app.store.add_file(church, req.body, req.content_type,
                                              req.query.get("title", ""), req.query.get("when", ""),
                                              round(seconds, 3)))


# ----- what listeners use -----

def live(app, req, slug):
    church = app.store.church(slug)
    text = app.store.live_playlist(church, req.listener(), req.peer)
    if text is None:
        return _public(error_reply(404, "%s is not live right now." % church.name))
    return _public(Reply(200, text.encode(), PLAYLIST_TYPE, {"Cache-Control": "no-cache"}))


def replay(app, req, slug, rid):
    church = app.store.church(slug)
    text = app.store.replay_playlist(church, rid)
    return _public(Reply(200, text.encode(), PLAYLIST_TYPE, {"Cache-Control": "no-cache"}))


def seg(app, req, slug, rid, seq):
    church = app.store.church(slug)
    return _file_reply(app.store.segment_file(church, rid, int(seq)), SEGMENT_TYPE, "public, max-age=3600",
                       req.headers.get("Range"))


def single_file(app, req, slug, rid):
    church = app.store.church(slug)
    path, content_type = app.store.single_file(church, rid)
    name = app.store.download_name(church, rid) if req.query.get("download") == "1" else None
    reply = _file_reply(path, content_type, "public, max-age=3600", req.headers.get("Range"))
    if name is not None:
        # The church page's Download link: saved under the service's name, not its id.
        ext = os.path.splitext(path)[1]
        ascii_name = re.sub(r"[^A-Za-z0-9 ,._()-]", "", name).strip() or "service"
        reply.headers["Content-Disposition"] = "attachment; filename=\"%s%s\"; filename*=UTF-8''%s%s" % (
            ascii_name, ext, urllib.parse.quote(name), ext)
    return reply


def listen_status(app, req, slug):
    # A page whose player plays the live broadcast says so: counted as a listener.
    who = req.listener() if req.query.get("playing") == "1" else None
    return _public(json_reply(200, app.store.status(app.store.church(slug), who, req.peer)))


def listen_poll(app, req, slug):
    church = app.store.church(slug)
    return _public(json_reply(200, app.store.listener_poll(church, _text_number(req, "after", 0))))


def listen_chat(app, req, slug):
    church = app.store.church(slug)
    body = req.json()
    who = req.listener(body)
    return _public(json_reply(200, app.store.listener_message(church, who, body.get("name"), body.get("text"),
                                                                        req.peer)))


def heart(app, req, slug):
    church = app.store.church(slug)
    who = req.listener(req.json(allow_empty=True))
    return _public(json_reply(200, app.store.heart(church, who, req.peer)))


def public_recordings(app, req, slug):
    return _public(json_reply(200, app.store.public_recordings(app.store.church(slug))))


# ----- the web pages -----

def listener_page(app, req, slug):
    return pages.listener_page(Reply, app.store, slug, req.query, req.headers.get("Host"))


def church_page(app, req):
    return pages.church_page(Reply)


def web_file(app, req, name):
    return pages.static_file(Reply, name, req.headers.get("Accept-Encoding"))


# ----- the admin path (loopback only; checked by the handler) -----

def admin_log(app, req):
    return json_reply(200, app.log.since(_text_number(req, "since", 0)))


def admin_clear_log(app, req):
    app.log.clear()
    return json_reply(200, {"ok": True})


def admin_add_fault(app, req):
    try:
        rule = app.faults.add(req.json())
    except RuleError as e:
        raise ApiError(400, str(e))
    return json_reply(200, {"id": rule["id"], "fault": rule})


def admin_faults(app, req):
    return json_reply(200, {"faults": app.faults.list()})


def admin_clear_faults(app, req):
    app.faults.clear()
    return json_reply(200, {"ok": True})


def admin_reset(app, req):
    app.faults.clear()
    app.log.clear()
    return json_reply(200, {"ok": True})


def admin_state(app, req):
    return json_reply(200, app.store.overview())


def admin_proof(app, req):
    """What listeners heard, segment by segment, as the service decoded it."""
    slug = req.query.get("slug", "")
    return json_reply(200, app.store.proof_report(slug, req.query.get("id")))


def admin_file(app, req):
    """Make a broadcast's single file now, kept or not (tests, a church's request by hand)."""
    body = req.json()
    slug, rec_id = body.get("slug"), body.get("id")
    if not isinstance(slug, str) or not isinstance(rec_id, str):
        raise ApiError(400, "Send \"slug\" and \"id\" of the service.")
    return json_reply(200, app.store.assemble(slug, rec_id))


def _table(rows):
    return [(method, re.compile(pattern + r"\Z"), fn) for method, pattern, fn in rows]


ROUTES = _table([
    ("POST", r"/api/booth/login", login),
    ("POST", r"/api/booth/" + SLUG + r"/start", start),
    ("POST", r"/api/booth/" + SLUG + r"/title", title),
    ("PUT", r"/api/booth/" + SLUG + r"/seg", segment),
    ("POST", r"/api/booth/" + SLUG + r"/stop", stop),
    ("POST", r"/api/booth/" + SLUG + r"/settings", settings),
    ("POST", r"/api/booth/" + SLUG + r"/chat", booth_chat),
    ("GET", r"/api/booth/" + SLUG + r"/chat", booth_poll),
    ("GET", r"/api/booth/" + SLUG + r"/recordings", recordings),
    ("POST", r"/api/booth/" + SLUG + r"/recording", change_recording),
    ("POST", r"/api/booth/" + SLUG + r"/report", report),
    ("POST", r"/api/booth/" + SLUG + r"/file", upload_file),
    ("GET", r"/live/" + SLUG + r"\.m3u8", live),
    ("GET", r"/replay/" + SLUG + "/" + RID + r"\.m3u8", replay),
    ("GET", r"/seg/" + SLUG + "/" + RID + "/" + SEQ + r"\.aac", seg),
    ("GET", r"/file/" + SLUG + "/" + RID, single_file),
    ("GET", r"/api/listen/" + SLUG, listen_status),
    ("GET", r"/api/listen/" + SLUG + r"/chat", listen_poll),
    ("POST", r"/api/listen/" + SLUG + r"/chat", listen_chat),
    ("POST", r"/api/listen/" + SLUG + r"/heart", heart),
    ("GET", r"/api/listen/" + SLUG + r"/recordings", public_recordings),
    ("GET", r"/c/" + SLUG, listener_page),
    ("GET", r"/booth", church_page),
    ("GET", r"/web/(?P<name>[a-z0-9.]{1,40})", web_file),
])

ADMIN_ROUTES = _table([
    ("GET", r"/admin/log", admin_log),
    ("DELETE", r"/admin/log", admin_clear_log),
    ("POST", r"/admin/faults", admin_add_fault),
    ("GET", r"/admin/faults", admin_faults),
    ("DELETE", r"/admin/faults", admin_clear_faults),
    ("POST", r"/admin/reset", admin_reset),
    ("GET", r"/admin/state", admin_state),
    ("GET", r"/admin/proof", admin_proof),
    ("POST", r"/admin/file", admin_file),
])


def route(app, req, table, refuse=None):
    """Run the endpoint for REQ; 404 for an unknown path, 405 for a known path and wrong method.
    REFUSE(method, path, headers) may turn a known call away first with (status, message)."""
    method = "GET" if req.method == "HEAD" else req.method
    allowed = []
    for route_method, pattern, fn in table:
        match = pattern.match(req.path)
        if match is None:
            continue
        if route_method != method:
            allowed.append(route_method)
            continue
        slug = match.groupdict().get("slug")
        known = slug is None or slug in app.store.churches  # an unknown church is 404 first
        refusal = refuse(method, req.path, req.headers) if refuse and known else None
        if refusal:
            return error_reply(*refusal)
        try:
            return fn(app, req, **match.groupdict())
        except ApiError as e:
            return error_reply(e.status, e.message, e.headers)
    if allowed:
        return error_reply(405, "That path does not take %s." % req.method,
                           {"Allow": ", ".join(sorted(set(allowed)))})
    return error_reply(404, "Not found.")
