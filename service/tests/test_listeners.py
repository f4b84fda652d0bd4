"""Listeners' chat and hearts as the booth sees them: texts kept as sent, remove and
block by the listener's anonymous id, chat off, and a listener who posts too fast."""

import threading
import time
import unittest

from .support import DEMO_CODE, ServiceTest, make_segments


class ListenerChat(ServiceTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.segments, _ = make_segments(7)

    def setUp(self):
        self.session = self.svc.start_broadcast("Chat")
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/settings", {"chatOn": True}).status, 200)

    def tearDown(self):
        self.svc.upload(self.session, 0, self.segments[0])
        self.svc.stop_broadcast(self.session)

    def say(self, text, listener, name="Ann"):
        return self.svc.call("POST", "/api/listen/demo/chat", {"name": name, "text": text, "listener": listener})

    def booth_poll(self, after=0):
        a = self.svc.booth("GET", "/api/booth/demo/chat?after=%d" % after, ctype="application/json")
        self.assertEqual(a.status, 200, a)
        return a.json

    def listener_poll(self, after=0):
        a = self.svc.call("GET", "/api/listen/demo/chat?after=%d" % after)
        self.assertEqual(a.status, 200, a)
        return a.json

    def test_texts_come_back_as_sent_without_control_characters(self):
        cases = [
            ("markup", "<script>alert(1)</script> <img src=x onerror=alert(2)>"),
            ("quotes and ampersands", "\"Amen\" & 'amen' \\ / `tick`"),
            ("other scripts", "Dieu vous bénisse. Слава Богу. 主に感謝 🙏🏽❤️"),
            ("lines inside", "first line\nsecond line\r\nthird", "first line\nsecond line\nthird"),
            ("control characters", "bell\x07 nul\x00 tab\t end", "bell nul tab  end"),
            ("json look-alike", "{\"n\": 1, \"text\": \"x\"}"),
            ("longest allowed", "é" * 500),
        ]
        sent = {}
        for i, (name, text, *kept) in enumerate(cases):
            with self.subTest(name):
                a = self.say(text, "texts%d" % i)
                self.assertEqual(a.status, 200, a)
                sent[a.json["n"]] = kept[0] if kept else text
        for poll in (self.booth_poll(), self.listener_poll()):
            got = {m["n"]: m["text"] for m in poll["msgs"]}
            self.assertEqual({n: got.get(n) for n in sent}, sent)

    def test_length_caps(self):
        cases = [
            # who, text, status
            ("listener", "x" * 501, 400),
            ("listener", "🙏" * 501, 400),
            ("listener", "  " + "x" * 500 + "  ", 200),  # the ends are trimmed before counting
            ("booth", "b" * 2000, 200),
            ("booth", "b" * 2001, 400),
        ]
        for who, text, status in cases:
            with self.subTest(who=who, length=len(text), status=status):
                if who == "booth":
                    a = self.svc.booth("POST", "/api/booth/demo/chat", {"text": text})
                else:
                    a = self.say(text, "caps")
                self.assertEqual(a.status, status, a)
                if status == 200:
                    n = a.json["n"]
                    got = [m for m in self.booth_poll(n - 1)["msgs"] if m["n"] == n]
                    self.assertEqual(got[0]["text"], text.strip())
                else:
                    self.assertIn("at most", a.json["error"])

    def test_remove_and_block_by_anonymous_id(self):
        # Two listeners share a name; only the id tells them apart.
        first = self.say("one", "phone-AAA", name="Sam").json["n"]
        other = self.say("two", "phone-BBB", name="Sam").json["n"]
        second = self.say("three", "phone-AAA", name="Sam").json["n"]
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/chat", {"n": other, "remove": True}).status, 200)
        for poll in (self.booth_poll(), self.listener_poll()):
            self.assertIn(other, poll["gone"])
            self.assertEqual([m["n"] for m in poll["msgs"] if m["n"] in (first, other, second)], [first, second])

        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/chat", {"n": first, "block": True}).status, 200)
        for poll in (self.booth_poll(), self.listener_poll()):
            self.assertTrue({first, second, other} <= set(poll["gone"]))
        a = self.say("let me back", "phone-AAA", name="Someone else")
        self.assertEqual(a.status, 403)
        self.assertTrue(a.json["error"])
        self.assertEqual(self.say("still fine", "phone-BBB", name="Sam").status, 200)

    def test_chat_off_refuses_listeners_plainly(self):
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/settings", {"chatOn": False}).status, 200)
        a = self.say("hello?", "off1")
        self.assertEqual(a.status, 403)
        self.assertEqual(a.json["error"], "Chat is off right now.")
        self.assertFalse(self.listener_poll()["on"])
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/chat", {"text": "The booth still speaks"}).status, 200)

    def test_a_fast_poster_is_slowed_and_others_are_not(self):
        answers = []

        def flood():
            for i in range(50):
                answers.append(self.say("spam %d" % i, "flooder"))

        before = self.booth_poll()["msgs"]
        start = time.monotonic()
        flooding = threading.Thread(target=flood)
        flooding.start()
        others = [self.say("hello from %d" % i, "calm%d" % i, name="Calm") for i in range(10)]
        flooding.join()
        took = time.monotonic() - start

        statuses = [a.status for a in answers]
        accepted = statuses.count(200)
        self.assertEqual(set(statuses), {200, 429}, statuses)
        # A burst of five, then one every two seconds.
        self.assertLessEqual(accepted, 5 + int(took / 2) + 1)
        self.assertGreaterEqual(accepted, 5)
        slowed = next(a for a in answers if a.status == 429)
        self.assertIn("too fast", slowed.json["error"])
        self.assertGreaterEqual(int(slowed.headers["Retry-After"]), 1)
        self.assertEqual([a.status for a in others], [200] * 10, "other listeners are not slowed")

        polled = self.booth_poll(max((m["n"] for m in before), default=0))["msgs"]
        self.assertEqual(sum(m["text"].startswith("spam") for m in polled), accepted)
        self.assertEqual(sum(m["text"].startswith("hello from") for m in polled), 10)

        time.sleep(2.1)
        self.assertEqual(self.say("patient now", "flooder").status, 200, "a token came back")

    def test_hearts_count_and_a_heart_flood_is_slowed(self):
        start = self.booth_poll()["hearts"]
        answers = [self.svc.call("POST", "/api/listen/demo/heart", {"listener": "tapper"}) for _ in range(50)]
        statuses = [a.status for a in answers]
        accepted = statuses.count(200)
        self.assertIn(429, statuses)
        self.assertGreaterEqual(accepted, 20)
        self.assertEqual(self.svc.call("POST", "/api/listen/demo/heart", {"listener": "calm"}).status, 200)
        self.assertEqual(self.booth_poll()["hearts"], start + accepted + 1)
        status = self.svc.call("GET", "/api/listen/demo").json
        self.assertEqual(status["hearts"], start + accepted + 1)


class OneAddressManyNames(ServiceTest):
    """A sender who takes a new listener id for every message still has one address."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.segments, _ = make_segments(7)

    setUp, tearDown, booth_poll = ListenerChat.setUp, ListenerChat.tearDown, ListenerChat.booth_poll

    def from_address(self, address, path, body):
        return self.svc.call("POST", "/api/listen/demo/" + path, body, source=address)

    def test_messages_and_hearts_have_a_budget_per_address(self):
        statuses = [self.from_address("127.3.0.1", "chat", {"name": "Spam", "text": "buy %d" % i,
                                                                   "listener": "rot%d" % i}) for i in range(30)]
        accepted = [a.status for a in statuses].count(200)
        # 10 at once, then 10 a minute: at most one more while the 30 go out.
        self.assertIn(accepted, (10, 11), [a.status for a in statuses])
        refused = [a for a in statuses if a.status == 429]
        self.assertTrue(refused and all(int(a.headers["Retry-After"]) >= 1 for a in refused))
        self.assertEqual(self.from_address("127.3.0.2", "chat", {"text": "amen", "listener": "rot0"}).status, 200,
                         "another address is not held back, even with an id used there")

        hearts = [self.from_address("127.3.0.3", "heart", {"listener": "tap%d" % i}).status for i in range(40)]
        self.assertIn(hearts.count(200), range(20, 25), hearts)
        self.assertIn(429, hearts)
        self.assertEqual(self.from_address("127.3.0.4", "heart", {"listener": "tap0"}).status, 200)

    def test_block_also_blocks_the_address_for_this_broadcast(self):
        n = self.from_address("127.3.1.1", "chat", {"text": "first", "listener": "troll1"}).json["n"]
        n2 = self.from_address("127.3.1.1", "chat", {"text": "second", "listener": "troll2"}).json["n"]
        kept = self.from_address("127.3.1.2", "chat", {"text": "hello", "listener": "friend"}).json["n"]
        self.assertEqual(self.svc.booth("POST", "/api/booth/demo/chat", {"n": n, "block": True}).status, 200)
        gone = self.booth_poll()["gone"]
        self.assertIn(n, gone)
        self.assertIn(n2, gone, "the address's other names' messages go too")
        self.assertNotIn(kept, gone)
        self.assertEqual(self.from_address("127.3.1.1", "chat", {"text": "again", "listener": "troll3"}).status, 403)
        self.assertEqual(self.from_address("127.3.1.2", "chat", {"text": "still here", "listener": "friend"}).status,
                         200)
        # Next broadcast: the blocked id stays blocked, the address may speak again.
        self.svc.upload(self.session, 0, self.segments[0])
        self.svc.stop_broadcast(self.session)
        self.session = self.svc.start_broadcast("Evening")
        self.assertEqual(self.from_address("127.3.1.1", "chat", {"text": "hi", "listener": "troll1"}).status, 403)
        self.assertEqual(self.from_address("127.3.1.1", "chat", {"text": "hi", "listener": "troll4"}).status, 200)
        # What listeners and the booth see never includes an address.
        self.assertNotIn("127.3", self.svc.call("GET", "/api/listen/demo/chat?after=0").body.decode())
        self.assertNotIn("127.3", self.booth_poll().__repr__())


if __name__ == "__main__":
    unittest.main()
