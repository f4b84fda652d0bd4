"""The web pages as the service sends them: HTML with the church filled in safely, the
security policy, the static files and nothing else from disk."""

import gzip
import html
import os
import re
import unittest

from .support import ServiceTest, make_segments

WEB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "web")
HLS = os.path.join(WEB, "node_modules", "hls.js", "dist", "hls.light.min.js")


class Pages(ServiceTest):
    service_args = ("--church", "DEMO2024:demo:<b>\"Grace\" & Co</b>")

    def test_pages_and_their_policy(self):
        cases = [
            # path, status, frame-ancestors
            ("/c/demo", 200, "*"),
            ("/c/demo?embed=1", 200, "*"),
            ("/c/demo?r=0123456789abcdef", 200, "*"),
            ("/c/nowhere", 404, "*"),
            ("/booth", 200, "'none'"),
        ]
        for path, status, frames in cases:
            with self.subTest(path):
                a = self.svc.call("GET", path)
                self.assertEqual(a.status, status)
                self.assertEqual(a.headers["Content-Type"], "text/html; charset=utf-8")
                policy = a.headers["Content-Security-Policy"]
                self.assertIn("script-src 'self';", policy)
                self.assertNotIn("unsafe", policy)
                self.assertTrue(policy.endswith("frame-ancestors %s" % frames), policy)
                self.assertEqual(a.headers["X-Content-Type-Options"], "nosniff")
                self.assertNotIn(b"<script>", a.body, "no inline script")
                self.assertNotIn(b"{{", a.body, "every template name filled in")

    def test_church_name_is_escaped(self):
        body = self.svc.call("GET", "/c/demo").body.decode()
        self.assertIn("&lt;b&gt;&quot;Grace&quot; &amp; Co&lt;/b&gt;", body)
        self.assertNotIn("<b>", body)
        self.assertIn('class="embed"', self.svc.call("GET", "/c/demo?embed=1").body.decode())
        self.assertIn('class="full"', body)

    def preview(self, path, host=None):
        """The link preview of a page: its og: values, unescaped, and the raw page."""
        a = self.svc.call("GET", path, headers={"Host": host} if host else None)
        body = a.body.decode()
        found = dict(re.findall(r'<meta property="og:([a-z_]+)" content="([^"]*)">', body))
        return {k: html.unescape(v) for k, v in found.items()}, body

    def test_link_previews_name_the_church_the_broadcast_and_the_service(self):
        church = "<b>\"Grace\" & Co</b>"
        title = "<i>Easter's \"dawn\"</i> & more"
        origin = "http://127.0.0.1:%d" % self.svc.port
        og, body = self.preview("/c/demo")
        self.assertEqual(og, {"type": "website", "site_name": church, "title": church,
                              "description": "Listen to %s live, and to earlier services." % church,
                              "image": origin + "/web/logo.png"})
        self.assertNotIn("<i>Easter", body)

        session = self.svc.start_broadcast(title)
        self.assertEqual(self.svc.upload(session, 0, make_segments(7)[0][0]).status, 200)
        og, body = self.preview("/c/demo?embed=1")
        self.assertEqual((og["title"], og["description"]), (
            "%s - %s" % (title, church), "%s is live now. Listen, send a heart and join the chat." % church))
        self.assertNotIn("<i>Easter", body)
        self.assertEqual(self.svc.stop_broadcast(session).status, 200)

        og, _ = self.preview("/c/demo?r=" + session)
        self.assertEqual((og["title"], og["description"]), (
            "%s - %s" % (title, church), "An earlier service from %s. Listen from the start." % church))
        og, _ = self.preview("/c/demo?r=0123456789abcdef")
        self.assertEqual(og["title"], church)

        # A "Host" that is no plain name never goes into the page.
        og, body = self.preview("/c/demo", host='x"><script>alert(1)</script>')
        self.assertEqual(og["image"], "/web/logo.png")
        self.assertNotIn("<script>", body)
        og, _ = self.preview("/c/demo", host="church.example:8080")
        self.assertEqual(og["image"], "http://church.example:8080/web/logo.png")

        logo = self.svc.call("GET", og["image"][len("http://church.example:8080"):])
        self.assertEqual((logo.status, logo.headers["Content-Type"]), (200, "image/png"))
        self.assertTrue(logo.body.startswith(b"\x89PNG"))

    def test_light_theme_for_church_websites(self):
        cases = [("/c/demo?embed=1&theme=light", "embed light"), ("/c/demo?theme=light", "full light"),
                 ("/c/demo?embed=1&theme=<b>", "embed"), ("/c/demo?embed=1", "embed")]
        for path, classes in cases:
            with self.subTest(path):
                self.assertIn('<body class="%s"' % classes, self.svc.call("GET", path).body.decode())

    def test_static_files(self):
        page = self.svc.call("GET", "/c/demo").body
        total = len(page)
        for name, kind in [("style.css", "text/css"), ("common.js", "text/javascript"),
                           ("listener.js", "text/javascript"), ("church.js", "text/javascript")]:
            with self.subTest(name):
                plain = self.svc.call("GET", "/web/" + name)
                self.assertEqual(plain.status, 200)
                self.assertTrue(plain.headers["Content-Type"].startswith(kind))
                with open(os.path.join(WEB, name), "rb") as f:
                    self.assertEqual(plain.body, f.read())
                packed = self.svc.call("GET", "/web/" + name, headers={"Accept-Encoding": "gzip, br"})
                self.assertEqual(packed.headers["Content-Encoding"], "gzip")
                self.assertEqual(gzip.decompress(packed.body), plain.body)
                if name != "church.js":
                    total += len(plain.body)
        self.assertLess(total, 100 * 1024, "the listener's page before the player library")

        for path in ["/web/server.py", "/web/../server.py", "/web/%2e%2e/server.py", "/web/missing.html",
                     "/web/listener.html", "/web/node_modules", "/web/package.json", "/web/"]:
            with self.subTest(path):
                self.assertEqual(self.svc.call("GET", path).status, 404)

    def test_player_library_comes_from_node_modules(self):
        a = self.svc.call("GET", "/web/hls.light.min.js")
        if os.path.exists(HLS):
            with open(HLS, "rb") as f:
                self.assertEqual((a.status, a.body), (200, f.read()))
            self.assertIn("max-age", a.headers["Cache-Control"])
        else:
            self.assertEqual(a.status, 404)
            self.assertIn("npm ci", a.json["error"])


class TemplateNamesInValues(ServiceTest):
    service_args = ("--church", "DEMO2024:demo:{{slug}} & {{mode}} {{church}}")

    def test_a_value_holding_a_template_name_is_shown_as_written(self):
        body = self.svc.call("GET", "/c/demo").body.decode()
        name = "{{slug}} &amp; {{mode}} {{church}}"
        self.assertIn("<title>%s</title>" % name, body)
        self.assertIn('<body class="full" data-slug="demo" data-church="%s">' % name, body)
        self.assertIn('<p class="church-name">%s</p>' % name, body)
        self.assertIn('href="/c/demo"', body)
        self.assertNotIn("demo &amp;", body)


if __name__ == "__main__":
    unittest.main()
