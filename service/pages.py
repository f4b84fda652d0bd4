"""The web pages: the listener's page (/c/{slug}), the church's page (/booth)
and their static files (/web/...), with hls.js served from node_modules.

Pages are hand-written files in service/web/. The two HTML pages are
templates with a few {{names}} filled in here, always HTML-escaped; nothing
a listener sent ever goes into the HTML, since the scripts show chat with
textContent. Every page reply carries a Content-Security-Policy that allows
scripts from this origin only, so even markup that slipped into the page
could not run.
"""

import gzip
import html
import os
import re
import threading

from .model import ApiError, ID_RE

WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web")
HLS_FILE = os.path.join(WEB, "node_modules", "hls.js", "dist", "hls.light.min.js")

# The files a page may load, by the name under /web/; nothing else is served from disk.
STATIC = {
    "style.css": (os.path.join(WEB, "style.css"), "text/css; charset=utf-8", "no-cache"),
    "common.js": (os.path.join(WEB, "common.js"), "text/javascript; charset=utf-8", "no-cache"),
    "listener.js": (os.path.join(WEB, "listener.js"), "text/javascript; charset=utf-8", "no-cache"),
    "church.js": (os.path.join(WEB, "church.js"), "text/javascript; charset=utf-8", "no-cache"),
    "logo.png": (os.path.join(WEB, "logo.png"), "image/png", "public, max-age=86400"),
    "hls.light.min.js": (HLS_FILE, "text/javascript; charset=utf-8", "public, max-age=86400"),
}

_POLICY = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
           "media-src 'self' blob: data:; connect-src 'self'; worker-src 'self' blob:; "
           "base-uri 'none'; form-action 'none'; frame-ancestors %s")
# The listener's page is made to sit in an iframe on the church's own website; the
# church's page, where the booth code is typed, never sits in anyone's frame.
LISTENER_POLICY = _POLICY % "*"
CHURCH_POLICY = _POLICY % "'none'"
_PLACE = re.compile(r"\{\{([a-z]+)\}\}")
# A "Host" that is a plain name or address with a port: only such a one goes into the
# absolute address of the preview picture.
_HOST = re.compile(r"(?:[A-Za-z0-9.-]{1,253}|\[[0-9A-Fa-f:.]{2,45}\])(?::[0-9]{1,5})?\Z")


class Cache:
    """File bytes (and their gzip form) read once per modification time."""

    def __init__(self):
        self._lock = threading.Lock()
        self._files = {}

    def get(self, path):
        try:
            stamp = os.stat(path).st_mtime_ns
        except OSError:
            return None
        with self._lock:
            found = self._files.get(path)
            if found and found[0] == stamp:
                return found[1], found[2]
        with open(path, "rb") as f:
            data = f.read()
        packed = gzip.compress(data, 9, mtime=0)
        with self._lock:
            self._files[path] = (stamp, data, packed)
        return data, packed


CACHE = Cache()


def _headers(policy, cache):
    return {"Content-Security-Policy": policy, "X-Content-Type-Options": "nosniff",
            "Referrer-Policy": "no-referrer", "Cache-Control": cache}


def _fill(name, values):
    found = CACHE.get(os.path.join(WEB, name))
    if found is None:
        raise ApiError(500, "The page %s is missing from the service." % name)
    # One pass over the template: a value that itself holds "{{slug}}" stays as written.
    filled = _PLACE.sub(lambda m: html.escape(values[m.group(1)], quote=True) if m.group(1) in values
                        else m.group(0), found[0].decode("utf-8"))
    return filled.encode("utf-8")


def listener_page(reply_class, store, slug, query, host=None, scheme="http"):
    """The listener's page of SLUG. HOST and SCHEME make the preview's absolute addresses: the
    caller passes "https" when the page was asked for over HTTPS (a front that ends TLS says so
    in X-Forwarded-Proto), since a preview picture over http is refused by previewers on an
    https page."""
    try:
        church = store.church(slug)
    except ApiError:
        body = _fill("missing.html", {})
        return reply_class(404, body, "text/html; charset=utf-8", _headers(LISTENER_POLICY, "no-cache"))
    embed = query.get("embed") == "1"
    # ?theme=light: the player on a church website with a light background.
    theme = " light" if query.get("theme") == "light" else ""
    title, description = store.preview(church, query.get("r"))
    image = "/web/logo.png"
    # The page's own address as a link shares it: the church's page, or the one earlier
    # service it plays (the embed and the theme are how one website shows it, not what it is).
    rec = query.get("r")
    address = "/c/%s" % church.slug + ("?r=%s" % rec if rec and ID_RE.match(rec) else "")
    if host and _HOST.match(host):
        origin = "%s://%s" % ("https" if scheme == "https" else "http", host)
        image, address = origin + image, origin + address  # previews need the whole address
    body = _fill("listener.html", {"church": church.name, "slug": church.slug,
                                   "mode": "embed" if embed else "full", "theme": theme,
                                   "ogtitle": title, "ogtext": description, "ogimage": image,
                                   "address": address})
    return reply_class(200, body, "text/html; charset=utf-8", _headers(LISTENER_POLICY, "no-cache"))


def church_page(reply_class):
    body = _fill("church.html", {})
    return reply_class(200, body, "text/html; charset=utf-8", _headers(CHURCH_POLICY, "no-cache"))


def static_file(reply_class, name, accept_encoding):
    entry = STATIC.get(name)
    found = CACHE.get(entry[0]) if entry else None
    if found is None:
        if name == "hls.light.min.js":
            raise ApiError(404, "The player library is not installed here: run npm ci in service/web.")
        raise ApiError(404, "Not found.")
    data, packed = found
    headers = _headers(LISTENER_POLICY, entry[2])
    headers["Vary"] = "Accept-Encoding"
    if "gzip" in (accept_encoding or "").lower():
        headers["Content-Encoding"] = "gzip"
        data = packed
    return reply_class(200, data, entry[1], headers)
