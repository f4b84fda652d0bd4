"""Who may make which call, decided from the request's head alone.

A web page open in a browser on any computer can send simple requests to this
service: GET, or POST with a text/plain body and no custom header, without the
service's consent (no preflight). Such a page must not change anything. So:

- The admin path answers only loopback peers whose "Host" names this computer (a
  page on a rebound DNS name sends its own name) and who send the JSON content
  type and the "x-lumenhall-admin" header, which no page can send here without a
  preflight that this service never answers with consent.
- State-changing booth calls refuse an "Origin" of another site, and calls with a
  JSON body need the JSON content type. The booth program sends no Origin at all;
  the church page sends its own.
- An address that keeps sending wrong booth codes waits longer and longer.
"""

import ipaddress
import math
import sys
import threading
import time
import urllib.parse

from .faults import is_loopback

ADMIN_HEADER = "x-lumenhall-admin"
JSON_TYPE = "application/json"
# Booth calls whose body is not JSON: each checks its own content type.
RAW_BODY_PATHS = ("/seg", "/file")


def _content_type(headers):
    value = headers.get("Content-Type")
    return value.split(";", 1)[0].strip().lower() if value else ""


def _host_and_port(text):
    """("127.0.0.1", 8080) from "127.0.0.1:8080", ("::1", None) from "[::1]"; None when unreadable."""
    try:
        parts = urllib.parse.urlsplit("//" + text.strip())
        return (parts.hostname or "").lower(), parts.port
    except ValueError:
        return None


def _names_this_computer(host):
    if host == "localhost":
        return True
    try:
        return is_loopback(str(ipaddress.ip_address(host)))
    except ValueError:
        return False


def same_site(headers):
    """True when the request has no "Origin" or an Origin on the same host and port as "Host"."""
    origin = headers.get("Origin")
    if origin is None:
        return True
    host = headers.get("Host")
    if not host or origin.strip().lower() == "null":
        return False
    try:
        parts = urllib.parse.urlsplit(origin.strip())
        origin_at = ((parts.hostname or "").lower(), parts.port or {"http": 80, "https": 443}.get(parts.scheme))
    except ValueError:
        return False
    here = _host_and_port(host)
    if here is None:
        return False
    return origin_at == (here[0], here[1] or origin_at[1])


def admin_refusal(peer, headers, port):
    """None when an admin call may go ahead, else (status, message)."""
    if not is_loopback(peer):
        return 403, "The admin path answers only on this computer."
    host = _host_and_port(headers.get("Host", ""))
    if host is None or not _names_this_computer(host[0]) or host[1] not in (None, port):
        return 403, "The admin path answers only to this computer's own address."
    if not same_site(headers):
        return 403, "The admin path does not answer web pages."
    if _content_type(headers) != JSON_TYPE:
        return 415, "Admin calls are sent as application/json."
    if headers.get(ADMIN_HEADER, "").strip() != "1":
        return 403, "Admin calls carry the header %s: 1." % ADMIN_HEADER
    return None


def booth_refusal(method, path, headers):
    """None when a booth call may go ahead, else (status, message). Reading calls are
    left alone; they change nothing and their answers need the booth code anyway. A call
    without a code is left to the route, which refuses it with 401."""
    if method in ("GET", "HEAD") or not path.startswith("/api/booth/") or "x-booth-code" not in headers:
        return None
    if not same_site(headers):
        return 403, "This call is refused from another web site."
    if not path.endswith(RAW_BODY_PATHS) and _content_type(headers) != JSON_TYPE:
        return 415, "Send this call as application/json."
    return None


class SignInBackOff:
    """Slows down guessing of booth codes, per address: after FREE wrong codes in a row,
    each further one makes the address wait, 1 s, then 2, 4, ... up to LONGEST seconds,
    before its next call with a code is even looked at. A right code clears the count."""

    FREE = 5
    LONGEST = 60
    FORGET_SECONDS = 3600  # an address quiet this long starts afresh

    def __init__(self, clock=time.monotonic, say=None):
        self.clock = clock
        self.say = say or (lambda text: print(text, file=sys.stderr, flush=True))
        self._lock = threading.Lock()
        self._addresses = {}  # address -> [wrong codes in a row, may try again at, last wrong at]

    def wait(self, peer):
        """Whole seconds PEER must still wait before a call with a code; 0 to go ahead."""
        with self._lock:
            entry = self._addresses.get(peer)
            left = entry[1] - self.clock() if entry else 0
            return max(1, math.ceil(left)) if left > 0 else 0

    def failed(self, peer):
        with self._lock:
            now = self.clock()
            if len(self._addresses) > 4096:
                self._addresses = {k: v for k, v in self._addresses.items() if now - v[2] < self.FORGET_SECONDS}
            entry = self._addresses.setdefault(peer, [0, now, now])
            entry[0] += 1
            entry[2] = now
            if entry[0] < self.FREE:
                return 0
            seconds = min(self.LONGEST, 2 ** (entry[0] - self.FREE))
            entry[1] = now + seconds
            count = entry[0]
        self.say("sign-in: %s sent %d wrong booth codes in a row; it waits %d s" % (peer, count, seconds))
        return seconds

    def succeeded(self, peer):
        with self._lock:
            self._addresses.pop(peer, None)
