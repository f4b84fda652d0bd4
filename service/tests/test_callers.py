"""A web page in a browser on the booth computer must not be able to change anything:
the admin path exists only when asked for, and then answers only calls no page can
send; state-changing booth calls refuse other sites' pages."""

import unittest

from support import DEMO_CODE, Service, ServiceTest, TWO_CHURCHES, make_segments, tree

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


if __name__ == "__main__":
    unittest.main()
