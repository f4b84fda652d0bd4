"""Fault injection and the request log, both driven through the admin path.

A fault rule catches the next COUNT requests whose method matches and whose
path (with its query) begins with a given prefix, and makes them fail in one
of three ways: answer with a chosen status, wait first, or close the
connection without any answer. The request log records every request that is
not itself an admin request, without the booth code in clear.
"""

import collections
import hashlib
import ipaddress
import itertools
import threading
import time

LOG_LIMIT = 20000
RULE_KEYS = {"method", "path", "count", "status", "body", "text", "headers", "delayMs", "close", "handled"}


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
    }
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
    if rule["status"] is None and not rule["close"] and rule["delayMs"] == 0:
        raise RuleError("Give \"status\", \"delayMs\" or \"close\".")
    return rule


class FaultBook:
    def __init__(self):
        self._lock = threading.Lock()
        self._rules = []
        self._ids = itertools.count(1)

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
