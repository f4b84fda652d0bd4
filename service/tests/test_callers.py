"""A web page in a browser on the booth computer must not be able to change anything:
the admin path exists only when asked for, and then answers only calls no page can
send; state-changing booth calls refuse other sites' pages."""

import time
import unittest

from .support import DEMO_CODE, Service, ServiceTest, TWO_CHURCHES, make_segments, tree

from .. import callers

EVIL = "http://evil.example"
RULE = {"path": "/api/booth/demo/seg", "status": 409, "count": 1000,
        "body": {"error": "Another computer started broadcasting for this church."}}


class AdminPathOff(unittest.TestCase):
    """Started as ./run.sh starts it: no /admin path at all."""

    @classmethod
    def setUpClass(cls):
        cls.svc = Service(*TWO_CHURCHES, admin=False)

    @classmethod
    def tearDownClass(cls):
        cls.svc.close()

    def test_no_admin_path_without_the_option(self):
        session = self.svc.start_broadcast()
        for method, path, body in [("POST", "/faults", RULE), ("GET", "/faults", None), ("GET", "/log", None),
                                   ("POST", "/reset", None), ("GET", "/state", None),
                                   ("POST", "/file", {"slug": "demo", "id": session})]:
            with self.subTest(method=method, path=path):
                a = self.svc.admin_call(method, path, body)
                self.assertEqual(a.status, 404, a)
        segments, _ = make_segments(7)
        self.assertEqual(self.svc.upload(session, 0, segments[0]).status, 200, "no rule was added")


class AdminPathOn(ServiceTest):
    def rules(self):
        return self.svc.admin("GET", "/faults")["faults"]

    def test_calls_a_page_could_make_are_refused(self):
        port = self.svc.port
        here = "127.0.0.1:%d" % port
        text = '{"path": "/api/booth/demo/seg", "status": 409}'
        refused = [
            # fetch(..., {mode: 'no-cors', method: 'POST', body: text}) from another site
            ("a page's simple request", text, {"Content-Type": "text/plain;charset=UTF-8", "Origin": EVIL}),
            ("form post", "path=/&status=409", {"Content-Type": "application/x-www-form-urlencoded"}),
            ("text body with the header", text, {"Content-Type": "text/plain", "x-lumenhall-admin": "1"}),
            ("JSON without the header", RULE, {"Content-Type": "application/json"}),
            ("header value not 1", RULE, {"Content-Type": "application/json", "x-lumenhall-admin": "yes"}),
            ("another site's origin", RULE, {"Content-Type": "application/json", "x-lumenhall-admin": "1",
                                             "Origin": EVIL}),
            ("an opaque origin", RULE, {"Content-Type": "application/json", "x-lumenhall-admin": "1",
                                        "Origin": "null"}),
            ("a name rebound to this computer", RULE, {"Content-Type": "application/json",
                                                       "x-lumenhall-admin": "1", "Host": "evil.example:%d" % port,
                                                       "Origin": "http://evil.example:%d" % port}),
            ("another port's origin", RULE, {"Content-Type": "application/json", "x-lumenhall-admin": "1",
                                             "Origin": "http://127.0.0.1:%d" % (port + 1)}),
        ]
        for name, body, headers in refused:
            with self.subTest(name):
                a = self.svc.call("POST", "/admin/faults", body, headers=headers)
                self.assertIn(a.status, (403, 415), a)
                self.assertTrue(a.json["error"])
                self.assertEqual(self.rules(), [])
        allowed = [
            ("the tests' call", {}),
            ("same origin", {"Origin": "http://" + here}),
            ("localhost", {"Host": "localhost:%d" % port}),
            ("no port in Host", {"Host": "127.0.0.1"}),
        ]
        for name, extra in allowed:
            with self.subTest(name):
                a = self.svc.admin_call("POST", "/faults", RULE, headers=extra)
                self.assertEqual(a.status, 200, a)
                self.svc.admin("DELETE", "/faults")


class BoothCallsFromPages(ServiceTest):
    def test_other_sites_cannot_change_anything(self):
        port = self.svc.port
        before = tree(self.svc.data)
        refused = [
            ("another site", "/api/booth/demo/start", {"title": "x"}, "application/json", EVIL, 403),
            ("another port", "/api/booth/demo/start", {"title": "x"}, "application/json",
             "http://127.0.0.1:%d" % (port + 1), 403),
            ("opaque origin", "/api/booth/demo/settings", {"chatOn": True}, "application/json", "null", 403),
            ("text body", "/api/booth/demo/start", '{"title": "x"}', "text/plain", None, 415),
            ("form body", "/api/booth/demo/chat", "text=hi", "application/x-www-form-urlencoded", None, 415),
            ("no content type", "/api/booth/login", None, None, None, 415),
        ]
        for name, path, body, ctype, origin, status in refused:
            with self.subTest(name):
                headers = {"Origin": origin} if origin else {}
                a = self.svc.call("POST", path, body, code=DEMO_CODE, ctype=ctype, headers=headers)
                self.assertEqual(a.status, status, a)
                self.assertTrue(a.json["error"])
        self.assertEqual(tree(self.svc.data), before)
        self.assertFalse(self.svc.admin("GET", "/state")["churches"][0]["live"])

        # The church page's own calls (same origin) and the booth's (no Origin) go through;
        # reading calls from anywhere too (their answers need the code).
        a = self.svc.call("POST", "/api/booth/login", code=DEMO_CODE, ctype="application/json",
                          headers={"Origin": "http://127.0.0.1:%d" % port})
        self.assertEqual(a.status, 200, a)
        session = self.svc.booth("POST", "/api/booth/demo/start", {"title": "x"},
                                 headers={"Origin": "http://127.0.0.1:%d" % port}).json["session"]
        segments, _ = make_segments(7)
        self.assertEqual(self.svc.upload(session, 0, segments[0]).status, 200)
        self.assertEqual(self.svc.booth("GET", "/api/booth/demo/chat?after=0", headers={"Origin": EVIL}).status, 200)
        self.assertEqual(self.svc.stop_broadcast(session).status, 200)


class Clock:
    def __init__(self):
        self.now = 500.0

    def __call__(self):
        return self.now


class BackOffRules(unittest.TestCase):
    def test_waits_double_from_one_second_after_five_wrong_codes_up_to_a_minute(self):
        clock, said = Clock(), []
        backoff = callers.SignInBackOff(clock=clock, say=said.append)
        waits = []
        for _ in range(14):
            self.assertEqual(backoff.wait("a"), 0, "each try comes when its wait is over")
            seconds = backoff.failed("a")
            waits.append(seconds)
            self.assertEqual(backoff.wait("a"), seconds)
            self.assertEqual(backoff.wait("b"), 0, "other addresses never wait for it")
            clock.now += seconds
        self.assertEqual(waits, [0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 60, 60, 60, 60])
        self.assertEqual(len(said), 10)
        self.assertIn("a sent 14 wrong booth codes in a row; it waits 60 s", said[-1])
        clock.now -= 0.5
        self.assertEqual(backoff.wait("a"), 1, "part of a second still to go is a whole one")
        # A right code clears the count: four more wrong ones are free again.
        clock.now += 1
        backoff.succeeded("a")
        self.assertEqual([backoff.failed("a") for _ in range(5)], [0, 0, 0, 0, 1])


class BackOff(ServiceTest):
    def login(self, code, address):
        return self.svc.call("POST", "/api/booth/login", code=code, ctype="application/json", source=address)

    def wait_out(self, answer):
        time.sleep(int(answer.headers["Retry-After"]) + 0.2)

    def test_an_address_guessing_codes_is_slowed_and_others_are_not(self):
        guesser = "127.6.0.1"
        self.assertEqual([self.login("GUESS%d" % i, guesser).status for i in range(5)], [403] * 5)
        # The fifth wrong code began a wait: even the right code is not looked at until it ends.
        a = self.login(DEMO_CODE, guesser)
        self.assertEqual((a.status, a.headers["Retry-After"]), (429, "1"), a)
        self.assertIn("Wait 1 seconds", a.json["error"])
        self.assertEqual(self.login(DEMO_CODE, "127.6.0.2").status, 200, "another address signs in")
        self.assertEqual(self.svc.call("GET", "/api/listen/demo", source=guesser).status, 200,
                         "listening needs no code and is not slowed")
        self.wait_out(a)
        self.assertEqual(self.login("GUESS6", guesser).status, 403)
        a = self.svc.call("POST", "/api/booth/demo/start", {"title": "x"}, code=DEMO_CODE, source=guesser)
        self.assertEqual((a.status, a.headers["Retry-After"]), (429, "2"), "every call with a code waits")
        self.assertIn("127.6.0.1 sent 6 wrong booth codes in a row; it waits 2 s", self.svc.stderr())
        self.wait_out(a)
        self.assertEqual(self.login(DEMO_CODE, guesser).status, 200)
        self.assertEqual([self.login("GUESS%d" % i, guesser).status for i in range(5)], [403] * 5,
                         "the right code cleared the count")


if __name__ == "__main__":
    unittest.main()
