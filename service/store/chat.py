"""The store's chat and hearts: messages of the booth and of listeners, removing and
blocking them, and the limits on how fast listeners may send."""

from ..limits import RateLimit
from ..model import ApiError, BOOTH_TEXT_MAX, CHAT_NAME_MAX, LISTENER_TEXT_MAX, message_text, one_line

# A listener may send a few messages in a row, then about one every two seconds;
# hearts may be tapped quickly, but not by the thousand.
MESSAGE_BURST, MESSAGES_PER_SECOND = 5, 0.5
HEART_BURST, HEARTS_PER_SECOND = 20, 4
# A listener names itself, so one sender could take a new name for every message. Each
# address (one computer, or one household behind its router) also has a budget:
# 10 messages a minute, and hearts in a burst of 20 (as one listener may), then 1 a second.
ADDRESS_MESSAGE_BURST, ADDRESS_MESSAGES_PER_SECOND = 10, 10 / 60
ADDRESS_HEART_BURST, ADDRESS_HEARTS_PER_SECOND = 20, 1


class Chat:
    """Each broadcast's chat, its removed messages and hearts, and each church's chat switch
    and blocked senders."""

    def __init__(self, lock, disk, listening):
        self.lock, self.disk, self.listening = lock, disk, listening
        self.message_limit = RateLimit(MESSAGE_BURST, MESSAGES_PER_SECOND)
        self.heart_limit = RateLimit(HEART_BURST, HEARTS_PER_SECOND)
        self.address_message_limit = RateLimit(ADDRESS_MESSAGE_BURST, ADDRESS_MESSAGES_PER_SECOND)
        self.address_heart_limit = RateLimit(ADDRESS_HEART_BURST, ADDRESS_HEARTS_PER_SECOND)

    def set_chat(self, church, on):
        with self.lock, self.disk.keeping(church):
            church.chat_on = on
            self.disk.save_church(church)
            return {"chatOn": church.chat_on}

    def _add_message(self, church, rec, name, text, booth, who, peer=""):
        with self.disk.keeping(church, rec):
            n = church.next_message
            church.next_message += 1
            rec.chat.append({"n": n, "name": name, "text": text, "booth": booth, "who": who, "peer": peer})
            self.disk.save_church(church)
            self.disk.save_record(rec)
        return n

    @staticmethod
    def _chat_text(text, limit):
        """The message as sent (white space at the ends trimmed); refused when too long,
        since a message cut short could say something its sender never meant."""
        if not isinstance(text, str):
            raise ApiError(400, "The message must be text.")
        text = message_text(text).strip()
        if not text:
            raise ApiError(400, "Type a message first.")
        if len(text) > limit:
            raise ApiError(400, "A message can be at most %d characters. Make it shorter." % limit)
        return text

    def booth_message(self, church, text):
        with self.lock:
            text = self._chat_text(text, BOOTH_TEXT_MAX)
            rec = church.current()
            if rec is None:
                raise ApiError(409, "Messages go out while you are live.")
            return {"n": self._add_message(church, rec, church.name, text, True, "")}

    def remove_message(self, church, n, block):
        with self.lock:
            rec = church.chat_room()
            found = next((m for m in rec.chat if m["n"] == n), None) if rec else None
            if found is None:
                raise ApiError(404, "There is no message %d." % n)
            with self.disk.keeping(church, rec):
                return self._remove(church, rec, found, block)

    def _remove(self, church, rec, found, block):
        doomed = [found]
        if block and not found["booth"]:
            # The sender's id for good, and its address for the rest of this broadcast
            # (addresses change hands; a new name on the same computer is no way round).
            church.blocked.add(found["who"])
            self.disk.save_church(church)
            peer = found.get("peer")
            if peer:
                rec.blocked_peers.add(peer)
            doomed = [m for m in rec.chat if not m["booth"] and (
                m["who"] == found["who"] or (peer and m.get("peer") == peer))]
        for m in doomed:
            if m["n"] not in rec.gone:
                rec.gone.append(m["n"])
        self.disk.save_record(rec)
        return {"ok": True}

    def _chat_view(self, rec, after):
        if rec is None:
            return [], []
        msgs = [rec.message(m) for m in rec.chat if m["n"] > after and m["n"] not in rec.gone]
        return msgs, list(rec.gone)

    def booth_poll(self, church, after):
        with self.lock:
            rec = church.chat_room()
            msgs, gone = self._chat_view(rec, after)
            if rec is not None and rec.live:
                self.listening.count_listeners(church, rec)
            return {"msgs": msgs, "gone": gone, "on": church.chat_on,
                    "hearts": rec.hearts if rec else 0, "peak": rec.peak if rec else 0}

    def listener_message(self, church, who, name, text, peer):
        with self.lock:
            if name is None:
                name = ""
            if not isinstance(name, str):
                raise ApiError(400, "The name must be text.")
            text = self._chat_text(text, LISTENER_TEXT_MAX)
            name = one_line(name).strip()[:CHAT_NAME_MAX] or "Listener"
            rec = self.listening.on_air(church)
            if rec is None:
                raise ApiError(409, "The church is not live right now.")
            if not church.chat_on:
                raise ApiError(403, "Chat is off right now.")
            if who in church.blocked or peer in rec.blocked_peers:
                raise ApiError(403, "You can't send messages here.")
            wait = self.message_limit.take((church.slug, who)) or \
                self.address_message_limit.take((church.slug, peer))
            if wait:
                raise ApiError(429, "You are sending messages too fast. Wait a few seconds, then send again.",
                               {"Retry-After": str(wait)})
            return {"n": self._add_message(church, rec, name, text, False, who, peer)}

    def listener_poll(self, church, after):
        with self.lock:
            rec = self.listening.on_air(church)
            msgs, gone = self._chat_view(rec, after)
            return {"msgs": msgs, "gone": gone, "on": church.chat_on}

    def heart(self, church, who, peer):
        with self.lock:
            rec = self.listening.on_air(church)
            if rec is None:
                raise ApiError(409, "The church is not live right now.")
            wait = self.heart_limit.take((church.slug, who)) or self.address_heart_limit.take((church.slug, peer))
            if wait:
                raise ApiError(429, "That is a lot of hearts at once. Wait a moment, then send more.",
                               {"Retry-After": str(wait)})
            with self.disk.keeping(rec):
                rec.hearts += 1
                self.disk.save_counters(rec)
            return {"hearts": rec.hearts}
