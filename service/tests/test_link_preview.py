"""What a shared link to the listener's page shows before any script runs: the window title
naming the broadcast, the page's own address, and whole addresses with the scheme the page
was asked for."""

import html
import re
import shutil
import tempfile
import unittest

from .. import pages
from ..store import Store
from .support import ServiceTest, make_segments


def head(body):
    """The page's title, its canonical address and its og: values, unescaped."""
    text = body.decode() if isinstance(body, bytes) else body
    title = html.unescape(re.search(r"<title>([^<]*)</title>", text).group(1))
    canonical = html.unescape(re.search(r'<link rel="canonical" href="([^"]*)">', text).group(1))
    og = {k: html.unescape(v) for k, v in re.findall(r'<meta property="og:([a-z_]+)" content="([^"]*)">', text)}
    return title, canonical, og


class TitleAndAddress(ServiceTest):
    service_args = ("--church", "DEMO2024:demo:Grace & Co")

    def test_the_title_names_the_broadcast_and_the_address_is_the_page(self):
        origin = "http://127.0.0.1:%d" % self.svc.port
        title, canonical, _ = head(self.svc.call("GET", "/c/demo?embed=1&theme=light").body)
        self.assertEqual((title, canonical), ("Grace & Co", origin + "/c/demo"))

        session = self.svc.start_broadcast("Easter <dawn>")
        self.assertEqual(self.svc.upload(session, 0, make_segments(7)[0][0]).status, 200)
        title, canonical, og = head(self.svc.call("GET", "/c/demo").body)
        self.assertEqual(title, "Easter <dawn> - Grace & Co")
        self.assertEqual(title, og["title"])
        self.assertEqual(canonical, origin + "/c/demo")
        self.assertEqual(self.svc.stop_broadcast(session).status, 200)

        cases = [
            # the query, the address a shared link names
            ("?r=" + session + "&embed=1", origin + "/c/demo?r=" + session),
            ("?r=../../etc", origin + "/c/demo"),
            ("?r=0123456789ABCDEF", origin + "/c/demo"),
        ]
        for query, address in cases:
            with self.subTest(query):
                self.assertEqual(head(self.svc.call("GET", "/c/demo" + query).body)[1], address)
        title, _, _ = head(self.svc.call("GET", "/c/demo?r=" + session).body)
        self.assertEqual(title, "Easter <dawn> - Grace & Co")


class Reply:
    def __init__(self, status, body=b"", content_type=None, headers=None):
        self.status, self.body, self.content_type, self.headers = status, body, content_type, headers


class Scheme(unittest.TestCase):
    """The page as built for a request that came over HTTPS (through a front that ends TLS)."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="lumenhall-preview-")
        self.store = Store(self.folder, [("DEMO2024", "demo", "Grace & Co")])

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_whole_addresses_keep_the_scheme_asked_for(self):
        cases = [
            # scheme, host, picture, address
            ("https", "church.example", "https://church.example/web/logo.png", "https://church.example/c/demo"),
            ("http", "church.example:8080", "http://church.example:8080/web/logo.png",
             "http://church.example:8080/c/demo"),
            ("gopher", "church.example", "http://church.example/web/logo.png", "http://church.example/c/demo"),
            ("https", 'x"><b>', "/web/logo.png", "/c/demo"),
        ]
        for scheme, host, picture, address in cases:
            with self.subTest(scheme=scheme, host=host):
                reply = pages.listener_page(Reply, self.store, "demo", {}, host, scheme)
                self.assertEqual(reply.status, 200)
                _, canonical, og = head(reply.body)
                self.assertEqual((og["image"], canonical), (picture, address))
                self.assertNotIn(b"<b>", reply.body)


if __name__ == "__main__":
    unittest.main()
