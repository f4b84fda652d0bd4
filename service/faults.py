"""Fault injection and the request log, both driven through the admin path.

A fault rule catches the next COUNT requests whose method matches and whose
path (with its query) begins with a given prefix, and makes them fail in one
of these ways: answer with a chosen status, wait first, or close the
connection without any answer; send the reply's body one byte at a time
("trickleMs" between bytes); answer with a body of "size" bytes, streamed
rather than stored; or ("session") handle the request as usual but hand out
the given broadcast session id in place of the real one, for a booth that
must cope with another service's ids: later requests naming the given id
are taken as naming the real one. The request log records every request
that is not itself an admin request, as it arrived, without the booth code
in clear.
"""

import collections
import hashlib
import ipaddress
import itertools
import json
import threading
import time
import urllib.parse

LOG_LIMIT = 20000
RULE_KEYS = {"method", "path", "count", "status", "body", "text", "headers", "delayMs", "close", "handled",
             "trickleMs", "size", "session"}
SIZE_LIMIT = 4 * 1024 * 1024 * 1024
SIZE_CHUNK = 64 * 1024


def is_loopback(address):
    """True when the peer address belongs to this computer's loopback range."""
    try:
        ip = ipaddress.ip_address(address.split("%", 1)[0])
    except ValueError:
        return False
    if isinstance(ip, ipaddress.IPv6Address) and ip.ipv4_mapped is not None:
        ip = ip.ipv4_mapped
    return ip.is_loopback


class RuleError(ValueError):
    pass


def _int_field(asked, key, low, high, default):
    value = asked.get(key, default)
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise RuleError("\"%s\" must be a whole number from %d to %d." % (key, low, high))
    return value


def make_rule(asked):
    """Check a rule as sent to the admin path and return it in its stored form."""
    if not isinstance(asked, dict):
        raise RuleError("A fault is a JSON object.")
    unknown = set(asked) - RULE_KEYS
    if unknown:
        raise RuleError("Unknown keys: " + ", ".join(sorted(unknown)))
    path = asked.get("path")
    if not isinstance(path, str) or not path.startswith("/"):
        raise RuleError("\"path\" must be a path prefix starting with \"/\".")
    if path.startswith("/admin"):
        raise RuleError("The admin path cannot be faulted.")
    method = asked.get("method", "*")
    if not isinstance(method, str) or not method:
        raise RuleError("\"method\" must be an HTTP method such as \"PUT\", or \"*\".")
    rule = {
        "method": method.upper(),
        "path": path,
        "count": _int_field(asked, "count", 1, 1000000, 1),
        "status": None,
        "body": None,
        "text": None,
        "headers": {},
        "delayMs": _int_field(asked, "delayMs", 0, 600000, 0),
        "close": asked.get("close", False),
        "handled": asked.get("handled", False),
        "trickleMs": _int_field(asked, "trickleMs", 0, 60000, 0),
        "size": None,
        "session": None,
    }
    if "size" in asked:
        # A body of this many bytes, 200 unless a status is given; never held in memory.
        rule["size"] = _int_field(asked, "size", 0, SIZE_LIMIT, 0)
        if "body" in asked or "text" in asked:
            raise RuleError("\"size\" replaces \"body\" and \"text\".")
        if "status" not in asked:
            asked = dict(asked, status=200)
    if "session" in asked:
        session = asked["session"]
        if not isinstance(session, str) or not 0 < len(session) <= 1000:
            raise RuleError("\"session\" is the id to hand out: a text of 1 to 1000 characters.")
        if any(k in asked for k in ("status", "close", "size")):
            raise RuleError("\"session\" goes with a request that is handled as usual.")
        rule["session"] = session
    if not isinstance(rule["close"], bool) or not isinstance(rule["handled"], bool):
        raise RuleError("\"close\" and \"handled\" must be true or false.")
    if "status" in asked:
        rule["status"] = _int_field(asked, "status", 200, 599, 500)
        rule["body"] = asked.get("body", {"error": "Injected fault (status %d)." % rule["status"]})
        # "text" answers with a plain-text body instead of JSON (a reply that is not JSON)
        if "text" in asked:
            if "body" in asked or not isinstance(asked["text"], str):
                raise RuleError("\"text\" is a string and replaces \"body\".")
            rule["text"] = asked["text"]
        # "headers" adds reply headers, such as Location for a redirect
        headers = asked.get("headers", {})
        if not isinstance(headers, dict) or not all(
                isinstance(k, str) and isinstance(v, str) and "\n" not in k + v and "\r" not in k + v
                for k, v in headers.items()):
            raise RuleError("\"headers\" maps header names to one-line texts.")
        rule["headers"] = headers
    elif "body" in asked or "text" in asked or "headers" in asked:
        raise RuleError("\"body\", \"text\" and \"headers\" go with \"status\".")
    if rule["status"] is not None and rule["close"]:
        raise RuleError("A fault either answers with \"status\" or closes; not both.")
    if rule["handled"] and not rule["close"]:
        raise RuleError("\"handled\" goes with \"close\".")
    if rule["close"] and (rule["trickleMs"] or rule["size"] is not None):
        raise RuleError("A closed connection has no body to trickle or size.")
    if rule["status"] is None and not rule["close"] and rule["delayMs"] == 0 and rule["trickleMs"] == 0 \
            and rule["session"] is None:
        raise RuleError("Give \"status\", \"delayMs\", \"close\", \"trickleMs\", \"size\" or \"session\".")
    return rule


def send_body(wfile, body, rule):
    """Writes a reply body as the rule wants it: whole, one byte at a time, or as SIZE bytes."""
    if not isinstance(body, bytes) and (rule and rule["trickleMs"]):
        body = body.read_all()  # a file trickled: test-sized, so read whole
    if rule and rule["size"] is not None:
        chunk = b"x" * SIZE_CHUNK
        left = rule["size"]
        while left > 0:
            piece = chunk[:min(left, SIZE_CHUNK)]
            wfile.write(piece)
            left -= len(piece)
    elif rule and rule["trickleMs"]:
        for i in range(len(body)):
            wfile.write(body[i:i + 1])
            wfile.flush()
            time.sleep(rule["trickleMs"] / 1000)
    else:
        wfile.write(body)


def body_length(body, rule):
    return rule["size"] if rule and rule["size"] is not None else len(body)


class FaultBook:
    def __init__(self):
        self._lock = threading.Lock()
        self._rules = []
        self._ids = itertools.count(1)
        self._aliases = {}  # session id handed out -> the real one

    def add(self, asked):
        rule = make_rule(asked)
        with self._lock:
            rule["id"] = next(self._ids)
            rule["remaining"] = rule["count"]
            self._rules.append(rule)
            return dict(rule)

    def take(self, method, target):
        """The first live rule for this request, used up by one; None when none applies."""
        with self._lock:
            for rule in self._rules:
                if rule["remaining"] > 0 and rule["method"] in ("*", method) \
                        and target.startswith(rule["path"]):
                    rule["remaining"] -= 1
                    return dict(rule)
        return None

    def list(self):
        with self._lock:
            return [dict(r) for r in self._rules]

    def clear(self):
        with self._lock:
            self._rules.clear()
            self._aliases.clear()

    def hand_out(self, rule, body):
        """A JSON reply body with its "session" replaced by the rule's; remembers the pair."""
        if not rule or rule["session"] is None or not isinstance(body, bytes):
            return body
        try:
            value = json.loads(body.decode("utf-8"))
        except ValueError:
            return body
        if not isinstance(value, dict) or not isinstance(value.get("session"), str):
            return body
        with self._lock:
            self._aliases[rule["session"]] = value["session"]
        value["session"] = rule["session"]
        return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")

    def translate(self, target, body):
        """The target and body with a handed-out session id (in the query's "session" or a JSON
        body's "session") replaced by the real one; unchanged when none is named."""
        with self._lock:
            aliases = dict(self._aliases)
        if not aliases:
            return target, body
        path, mark, query = target.partition("?")
        if query:
            pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
            if any(k == "session" and v in aliases for k, v in pairs):
                pairs = [(k, aliases.get(v, v) if k == "session" else v) for k, v in pairs]
                target = path + mark + urllib.parse.urlencode(pairs)
        if body[:1] == b"{":
            try:
                value = json.loads(body.decode("utf-8"))
            except ValueError:
                value = None
            if isinstance(value, dict) and isinstance(value.get("session"), str) and value["session"] in aliases:
                value["session"] = aliases[value["session"]]
                body = json.dumps(value, ensure_ascii=False).encode("utf-8")
        return target, body


class RequestLog:
    def __init__(self):
        self._lock = threading.Lock()
        self._entries = collections.deque(maxlen=LOG_LIMIT)
        self._numbers = itertools.count(1)

    def open(self, peer, method, target, code_present, code_church, content_type, body):
        entry = {
            "n": 0,
            "time": int(time.time() * 1000),
            "peer": peer,
            "method": method,
            "path": target,
            "codePresent": code_present,
            "codeChurch": code_church,
            "contentType": content_type,
            "length": len(body),
            "bodySha256": hashlib.sha256(body).hexdigest(),
            "status": None,
            "fault": None,
            "ms": None,
        }
        with self._lock:
            entry["n"] = next(self._numbers)
            self._entries.append(entry)
        return entry

    def close(self, entry, status, started, fault_id):
        with self._lock:
            entry["status"] = status
            entry["fault"] = fault_id
            entry["ms"] = int((time.monotonic() - started) * 1000)

    def since(self, n):
        with self._lock:
            items = [dict(e) for e in self._entries if e["n"] > n]
            last = self._entries[-1]["n"] if self._entries else n
        return {"requests": items, "last": max(last, n)}

    def clear(self):
        with self._lock:
            self._entries.clear()
