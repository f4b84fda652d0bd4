"""Lumenhall listening service: the peer of the booth's online calls, and
what listeners, tests and demonstrations talk to.

Command line
------------
  python3 -m service [--host H] [--port P] [--port-file FILE] [--data DIR]
                            [--church CODE:SLUG:NAME ...] [--churches FILE]
                            [--listener-window SECONDS] [--pause-after SECONDS]
                            [--gone-after SECONDS] [--admin] [--quiet] [--proxy ADDRESS]

  --host H       address to listen on (default 127.0.0.1; "::1" etc. for IPv6)
  --port P       port (default 0: any free port)
  --port-file F  once listening, the port number is written to F (whole file
                 appears at once); stdout always gets "listening on http://H:P"
  --data DIR     where everything is stored (default: a new temporary folder,
                 removed again when the service stops); a folder used before
                 brings back its recordings, chat switches and live broadcasts
  --church C:S:N a church with booth code C (6-9 letters or digits, any case),
                 slug S ([a-z0-9-], up to 40) and name N; repeatable
  --churches F   churches from a JSON file: [{"code": ..., "slug": ..., "name": ...}]
                 Without either option there is one church: DEMO2024 / demo / Demo Church.
  --listener-window S   a listener counts for S seconds after fetching the
                 live playlist (default 30)
  --pause-after S  a live broadcast with no new segment for S seconds is "paused"
                 for listeners (default 30); it goes on when segments come again
  --gone-after S   ... and after S seconds it counts as ended for listeners: its
                 replay is listed and its live playlist ends (default 1800). The
                 booth may still send on or stop it as usual.
  --admin        answer the /admin path below (fault rules and the request log, for
                 tests and benchmarks); without it there is no /admin path at all
  --quiet        no access log on stderr
  --proxy A      a front (nginx) connects from address A: its requests that carry the secret of
                 {data}/front-secret in "X-Lumenhall-Front" come from the address in their
                 "X-Real-IP" header, for every limit per address, and its connections are not
                 limited per address (scripts/serve-listeners.sh starts such a front)
SIGTERM or SIGINT (Ctrl+C) stops it cleanly with exit status 0.

Session and recording ids are 16 lower-case hex digits, made by the service.

Booth API (every call but login needs "x-booth-code"; missing or blank gives
401, a code that is not this church's (another church's included) gives 403
and changes nothing; an unknown slug 404). Errors are {"error": text}.
After 5 wrong codes in a row from one address, each further wrong one makes that
address wait 1 s, then 2, 4, ... up to 60 s (a line on stderr says so); meanwhile its
calls with a code get 429 with Retry-After, unread, but for segments of the live broadcast
with the right code and its session. A right code clears the count.
  POST /api/booth/login                  -> {"church": {"slug", "name"}}; 401 / 403
  POST /api/booth/{slug}/start  {"title"} -> {"session", "title"}; the title is
       trimmed and cut to 80 characters; empty gives "Sunday service, March 3, 2024".
       A start while another session is live ends that one as taken over.
  POST /api/booth/{slug}/title  {"session", "title"} -> {"title"}
  PUT  /api/booth/{slug}/seg?session=S&seq=N&dur=D[&lv=DIGITS]  body audio/aac
       -> {"listeners": n[, "heard"]}.  D has exactly three decimals (0 < D <= 30); lv is
       groups of four digits (at most 240); the body must start with an ID3 tag
       followed by ADTS, or with ADTS (400 otherwise); other content types 415.
       seq must not go back (400); a repeat of the last seq is answered 200 and
       not stored twice (a lost answer); a skipped number is accepted.
       409 when S is not the church's live session: taken over by a newer
       start, ended by stop, or unknown.
       "heard" (optional; a booth reads it when present, and a hosted service
       may add it the same way): what listeners hear, from the newest segment
       the service has decoded with FFmpeg as a player would (in the background,
       so usually one or two segments behind): {"seq", "lufs" (integrated,
       -100 for no sound), "truePeakDbtp", "samplePeakDbfs", "silent" (below
       -60 LUFS or every sample below -70 dBFS), "clipped" (samples at full
       scale), "silentRun" (silent segments in a row up to seq)}; absent when the
       newest segment could not be decoded or none was decoded for two segment
       lengths (the admin path's "latest" is then {"seq", "problem": "could not decode"})
  POST /api/booth/{slug}/stop   {"session"[, "lufs", "truePeakDbtp"]} -> {"ok": true};
       repeating it is fine; the booth's own measure of the whole broadcast
       (integrated loudness, true peak; numbers from -100 to 30) is kept and
       listed with the recording
  POST /api/booth/{slug}/settings {"chatOn": bool} -> {"chatOn"}
  POST /api/booth/{slug}/chat   {"text"} -> {"n"} (409 when not live; at most 2000 characters)
                                {"n", "remove": true} | {"n", "block": true} -> {"ok": true}
                                (block also removes the sender's other messages)
  GET  /api/booth/{slug}/chat?after=N -> {"msgs": [{"n","name","text","booth"}],
       "gone": [n...], "on", "hearts", "peak"} for the live broadcast, else the latest
  GET  /api/booth/{slug}/recordings -> {"recordings": [{"id","title","startedAt",
       "seconds","when","hidden","keep","file","hearts","peak","unique","live",
       ["deletesAt": a year after startedAt, absent when kept],
       ["lufs","truePeakDbtp": as the stop call gave them]}]} newest first;
       "file" is true once one file can be downloaded from /file/: an uploaded
       one, or a broadcast that FFmpeg copied into an .m4a (done in the
       background when a broadcast is kept, once it has ended)
  POST /api/booth/{slug}/recording {"id", "hidden"|"keep"|"remove"|"title"}
       -> {"ok": true, "recording": {...}} (title trimmed, cut to 80; "" removes
       the name), or {"ok": true, "removed": id}; 404 unknown id, 409 removing
       the live one
  POST /api/booth/{slug}/report {"note","log","png","version","windows"}
       -> {"ok": true, "id"}; "png" must be Base64 of a PNG file (400 otherwise);
       kept as reports/{slug}/{id}/ screen.png, log.txt, note.txt, meta.json
  POST /api/booth/{slug}/file?title=T&when=W&seconds=S  body audio/mp4,
       audio/aac or audio/mpeg -> {"recording": {...}}: an old recording as one file

Listeners (no code; ?listener=ID, 1-64 of [A-Za-z0-9_-], names a listener,
else its address and User-Agent do):
  GET  /live/{slug}.m3u8         live playlist (the newest 10 segments); counts
       the caller as a listener; ends with #EXT-X-ENDLIST for 5 minutes after
       a stop; 404 when not live
  GET  /replay/{slug}/{id}.m3u8  every segment of a broadcast, lines "/seg/..."
  GET  /seg/{slug}/{id}/{seq}.aac   a segment, audio/aac
  GET  /file/{slug}/{id}         the single file: uploaded, or a broadcast as .m4a
  GET  /api/listen/{slug}        {"church","live","chatOn"[,"id","title","listeners","hearts",
                                 "paused","ready"]}; "paused" while no segment came for
                                 --pause-after; "ready" once two segments are there.
                                 ?listener=ID&playing=1 (a page playing the live
                                 broadcast) counts the caller as the playlist does
  GET  /api/listen/{slug}/chat?after=N  {"msgs","gone","on"}
  POST /api/listen/{slug}/chat {"name","text"[,"listener"]} -> {"n"}
       (409 not live, 403 chat off or sender blocked, 400 over 500 characters,
       429 with Retry-After for a listener sending faster than a burst of 5
       and then one every 2 s, or an address sending more than 10 a minute;
       other listeners are not affected. Texts and names lose control characters,
       a text keeps its line breaks. Block refuses the sender's id for good and
       its address for the rest of the broadcast)
  POST /api/listen/{slug}/heart [{"listener"}] -> {"hearts"} (409 not live;
       429 past a burst of 20, then 4 a second, per listener; past a burst of 20,
       then 1 a second, per address)
  GET  /api/listen/{slug}/recordings  services that are not hidden
The live and replay playlists and the segments are also kept as plain files under
{data}/public/ with the same paths (public.py): a web server or a CDN in front can hand
them out (service/nginx/, scripts/serve-listeners.sh).
Hidden services are left out of listener lists only; their ids still play.

Web pages (service/web/; every one sent with a Content-Security-Policy that allows
scripts from this origin only):
  GET  /c/{slug}[?r=ID][&embed=1][&theme=light]  the listener's page: the live broadcast or
       one earlier service, the stream name, listeners, hearts and chat; embed=1 the small
       form, theme=light light colours for a light website; its head holds a link preview
       (Open Graph title, description and /web/logo.png)
  GET  /booth                    the church's page (the booth code goes in fetch headers)
  GET  /web/{name}               their scripts and style, and hls.light.min.js from
                                 service/web/node_modules (npm ci); gzip when asked
  POST /api/booth/{slug}/recording {"id", "file": true} also asks for the single file

State-changing booth calls (every method but GET and HEAD) that carry an "Origin"
header naming another site than "Host" get 403, and those with a JSON body (all but
the segment PUT and the file upload) need the content type application/json (415):
a page on another site cannot send that, nor "x-booth-code", without asking first.

Admin path, only with --admin (else every /admin path is 404 like any unknown one).
A call is answered only when all of these hold, else 403 (415 for the content type):
the peer address is loopback, "Host" names this computer (127.0.0.1, [::1] or
localhost), "Origin" is absent or the same, the content type is application/json and
the header "x-lumenhall-admin: 1" is sent. A web page on this computer can do none of
the last three without the service's consent, which it never gives.
  POST   /admin/faults  {"method": "PUT" (default "*": any),
                         "path": "/api/booth/demo/seg"   (prefix of path+query),
                         "count": 2        (default 1: the next N matching requests),
                         "status": 503     (answer this instead of handling;
                          "body": any JSON, default {"error": "Injected fault (status 503)."},
                          "text": a plain-text body instead of JSON,
                          "headers": {"Location": "..."} extra reply headers),
                         "delayMs": 3000   (wait first; then the status, the close
                                            or the normal answer),
                         "close": true     (close the connection without answering;
                          "handled": true  also does the work first, so only the
                                           answer is lost),
                         "trickleMs": 5    (send the reply's body one byte at a time,
                                            this far apart; headers at once),
                         "size": 300000000 (answer with a body of this many bytes,
                                            status 200 unless "status" is given),
                         "session": "a.b:c~1" (handle as usual, but the reply's
                                            session id is this one; requests that
                                            name it reach the real session)}
                 -> {"id": n, "fault": {... "remaining": count}}
                 Rules are tried in the order added; the first live match is used.
                 Unknown keys are refused (400).
  GET    /admin/faults  -> {"faults": [...]}      DELETE /admin/faults: remove all
  GET    /admin/log?since=N -> {"requests": [entry...], "last": n}
         entry = {"n", "time" (ms since 1970), "peer", "method", "path" (with query,
         as received), "codePresent" (the x-booth-code header was sent),
         "codeChurch" (slug whose code it holds, else null; the code itself is
         never kept), "contentType" (header or null), "length" (body bytes; 0 for
         a body refused unread with 413), "bodySha256" (hex of those bytes),
         "status" (0 when closed without answer),
         "fault" (rule id or null), "ms"}
         Every request except admin ones is logged, in arrival order, the newest
         20000 kept; "status" is filled in before the answer leaves.
  DELETE /admin/log: empty it      POST /admin/reset: remove all faults, empty the log
  GET    /admin/state -> {"churches": [{"slug","name","chatOn","session","live",
         ["title","segments","lastSeq","listeners","hearts","heard"]}]}
  GET    /admin/proof?slug=S[&id=ID] -> {"id", "segments": [{"seq","lufs","truePeakDbtp",
         "samplePeakDbfs","silent","clipped"}...], "latest" (as "heard" above),
         "loudness"}: what listeners heard in each segment of the broadcast ID, or
         of the church's latest broadcast
  POST   /admin/file {"slug", "id"} -> {"queued", "file"}: make an ended
         broadcast's single file now, kept or not (409 while live)

Bodies over 16 MiB get 413; so do bodies over 64 KiB but for calls with the
church's booth code (without it, the code's 401 or 403), refused before they are
read. Bodies that should be JSON objects and are not get 400, unknown paths 404,
known paths with another method 405.

The HTTP side is an aiohttp application (app.py: make_app, the route table and the
middlewares) on one event loop; the store's work runs on small pools of threads.
Connections (door.py): at most 4096 open and 64 per address; when full, the one
that has waited longest for its next request (or whose body is still coming, but
for the booth's) is closed to make room, and only when none waits is a newcomer
answered 503. 15 s idle on a kept-alive connection, 10 s from a request head's
first byte to its end, 64 KiB for every head (431 past it). A body arrives within
10 s (120 s with the right booth code).
Listeners' calls take turns (turns.py) once their whole request is in: 4 are worked
on at once, the others wait for a turn, and one that waited 2 s is answered 503 with
Retry-After; a call with the church's right booth code never waits for a turn.
"""

import argparse
import asyncio
import json
import os
import re
import secrets
import shutil
import signal
import socket
import sys
import tempfile

if not __package__:
    # Started as a file: its neighbours are parts of the package, not modules of their own.
    sys.exit("Start the service as a package, from the project's folder: python3 -m service [options]")

from aiohttp import web  # noqa: E402

from . import door  # noqa: E402
from .app import Options, TURNS, make_app  # noqa: E402
from .faults import FaultBook, RequestLog  # noqa: E402
from .model import SLUG_RE  # noqa: E402
from .store import Store  # noqa: E402

DEFAULT_CHURCH = ("DEMO2024", "demo", "Demo Church")
# At least 6 letters or digits: over two billion codes, too many to guess at the pace
# the sign-in back-off leaves.
CODE_RE = re.compile(r"[A-Za-z0-9]{6,9}\Z")
SWEEP_SECONDS = 3600
# How often the public files follow what time alone changes (a silent broadcast ending for
# listeners, a live playlist going after the end).
PUBLIC_SECONDS = 2
# How often the service says, when it happened, that listeners' calls were answered busy.
BUSY_REPORT_SECONDS = 10
SWITCH_SECONDS = 0.001  # Python's own is 5 ms
# A crowd connecting at once waits in the kernel's queue rather than being dropped there.
BACKLOG = 4096
FLUSH_SECONDS = 1  # how often counters that changed are written
FRONT_SECRET_FILE = "front-secret"


def church_entry(code, slug, name):
    if not CODE_RE.match(code):
        # The code is a credential: say what is wrong without repeating it.
        raise ValueError("a booth code must be 6 to 9 letters or digits")
    if not SLUG_RE.match(slug):
        raise ValueError("slug %r: use lower-case letters, digits and '-', up to 40" % slug)
    name = name.strip()
    if any(ord(c) < 0x20 or c == "\x7f" for c in name):
        raise ValueError("church name %r: no control characters" % name)
    if not name or len(name) > 80:
        raise ValueError("church name %r: 1 to 80 characters" % name)
    return code.upper(), slug, name


def read_churches(args):
    entries = []
    if args.churches:
        with open(args.churches, encoding="utf-8") as f:
            listed = json.load(f)
        if not isinstance(listed, list):
            raise ValueError("%s: expected a JSON list of churches" % args.churches)
        for item in listed:
            if not isinstance(item, dict):
                raise ValueError("%s: each church is an object" % args.churches)
            entries.append(church_entry(str(item.get("code", "")), str(item.get("slug", "")),
                                        str(item.get("name", ""))))
    for text in args.church:
        parts = text.split(":", 2)
        if len(parts) != 3:
            raise ValueError("--church takes CODE:SLUG:NAME")
        entries.append(church_entry(*parts))
    if not entries:
        entries.append(DEFAULT_CHURCH)
    for i, what in ((0, "booth code"), (1, "slug")):
        values = [e[i] for e in entries]
        if len(set(values)) != len(values):
            raise ValueError("two churches share a %s" % what)
    return entries


def parse_args(argv):
    p = argparse.ArgumentParser(prog="python3 -m service", description="Lumenhall listening service")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file")
    p.add_argument("--data")
    p.add_argument("--church", action="append", default=[], metavar="CODE:SLUG:NAME")
    p.add_argument("--churches", metavar="FILE")
    p.add_argument("--listener-window", type=float, default=30.0, metavar="SECONDS")
    p.add_argument("--pause-after", type=float, default=30.0, metavar="SECONDS")
    p.add_argument("--gone-after", type=float, default=1800.0, metavar="SECONDS")
    p.add_argument("--admin", action="store_true")
    p.add_argument("--quiet", action="store_true")
    p.add_argument("--proxy", metavar="ADDRESS")
    return p.parse_args(argv)


def write_port_file(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def listening_socket(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        sock.bind((host, port))
        sock.listen(BACKLOG)
    except OSError:
        sock.close()
        raise
    sock.setblocking(False)
    return sock


def front_secret(data):
    """The secret the front (scripts/serve-listeners.sh) sends with each call it passes on, kept
    in the data folder for it to read: only calls that carry it may name their caller."""
    path = os.path.join(data, FRONT_SECRET_FILE)
    try:
        with open(path, encoding="ascii") as f:
            text = f.read().strip()
        if re.fullmatch(r"[0-9a-f]{32}", text):
            return text
    except (OSError, UnicodeDecodeError):
        pass
    text = secrets.token_hex(16)
    tmp = path + ".tmp"
    with open(os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(text + "\n")
    os.replace(tmp, path)
    return text


async def every(seconds, work, stopping):
    while True:
        try:
            await asyncio.wait_for(stopping.wait(), seconds)
            return
        except asyncio.TimeoutError:
            pass
        await work()


async def serve(args, store, sock, secret, asked_to_stop):
    loop = asyncio.get_running_loop()
    host, port = sock.getsockname()[:2]
    options = Options(quiet=args.quiet, admin=args.admin, proxy=args.proxy, port=port,
                      front_secret=secret)
    app = make_app(store, FaultBook(), RequestLog(), options=options)
    runner = web.AppRunner(app, handle_signals=False, access_log=None)
    await runner.setup()
    keeper = door.Door(held_total=door.HELD_TOTAL, held_per_peer=door.HELD_PER_PEER)

    def peer_of(address):
        # The front's connections are each a caller of their own at the door.
        return tuple(address[:2]) if address[0] == args.proxy else address[0]

    def connection():
        return door.DoorHandler(runner.server, keeper, peer_of, loop=loop, access_log=None,
                                keepalive_timeout=door.IDLE_SECONDS + 5, max_line_size=8190,
                                max_field_size=8190, max_headers=100)

    server = await loop.create_server(connection, sock=sock, backlog=BACKLOG)
    stopping = asyncio.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stopping.set)
    if asked_to_stop:
        stopping.set()  # while it was starting

    async def sweep_door():
        keeper.sweep()

    async def report():
        refused, dropped = keeper.take_tallies()
        if refused or dropped:
            print("connections: %d turned away and %d waiting ones dropped to make room "
                  "in the last %d s" % (refused, dropped, BUSY_REPORT_SECONDS), file=sys.stderr, flush=True)
        busy = app[TURNS].take_tally()
        if busy:
            print("listener calls: %d answered busy in the last %d s" % (busy, BUSY_REPORT_SECONDS),
                  file=sys.stderr, flush=True)

    async def off_loop(fn):
        await loop.run_in_executor(None, fn)

    tasks = [loop.create_task(every(door.SWEEP_SECONDS, sweep_door, stopping)),
             loop.create_task(every(BUSY_REPORT_SECONDS, report, stopping)),
             loop.create_task(every(SWEEP_SECONDS, lambda: off_loop(store.sweep), stopping)),
             loop.create_task(every(PUBLIC_SECONDS, lambda: off_loop(store.refresh_public), stopping)),
             loop.create_task(every(FLUSH_SECONDS, lambda: off_loop(store.flush), stopping))]

    await stopping.wait()
    server.close()
    for task in tasks:
        task.cancel()
    await runner.server.shutdown(2.0)
    await runner.cleanup()
    await off_loop(store.flush)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        churches = read_churches(args)
    except (OSError, ValueError) as e:
        print("service: %s" % e, file=sys.stderr)
        return 2

    own_folder = args.data is None
    data = tempfile.mkdtemp(prefix="lumenhall-service-") if own_folder else os.path.abspath(args.data)
    os.makedirs(data, exist_ok=True)

    # A thread that wants the interpreter's lock asks for it, and whoever holds it lets go
    # after this long: the event loop, which takes and lets go of it many times, waits this
    # long each time at most for the threads working on calls.
    sys.setswitchinterval(SWITCH_SECONDS)
    store = Store(data, churches, listener_window=args.listener_window,
                  pause_after=args.pause_after, gone_after=args.gone_after)
    try:
        sock = listening_socket(args.host, args.port)
    except OSError as e:
        print("service: cannot listen on %s:%d: %s" % (args.host, args.port, e), file=sys.stderr)
        return 1
    removed = store.sweep()
    secret = front_secret(data) if args.proxy else None
    # Asked to stop before the loop takes the signals over: it stops as soon as it is up.
    asked_to_stop = []
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda number, frame: asked_to_stop.append(number))
    host, port = sock.getsockname()[:2]
    shown = "[%s]" % host if ":" in host else host
    if args.port_file:
        write_port_file(args.port_file, port)
    print("listening on http://%s:%d" % (shown, port), flush=True)
    print("data folder %s%s, churches: %s" % (
        data, " (temporary)" if own_folder else "",
        ", ".join("%s (%s)" % (slug, name) for _, slug, name in churches)), flush=True)
    if removed:
        print("%d services past their year were deleted" % removed, flush=True)
    try:
        asyncio.run(serve(args, store, sock, secret, asked_to_stop))
    finally:
        sock.close()
        if own_folder:
            shutil.rmtree(data, ignore_errors=True)
    print("stopped", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
