// The HTTP transport refuses a service whose certificate it cannot trust. Proved on Linux only:
// under Wine, Windows' TLS (Schannel) accepted a certificate of a service's own making.
#include "broadcast/HttpTransport.h"
#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

TEST (HttpTransport, AnUntrustedCertificateIsNoConnection)
{
    // A service on loopback with a certificate of its own making, valid for this very address:
    // only the certificate check stands between the call and its answer.
    TempFolder folder;
    const auto key = folder / "key.pem", certificate = folder / "certificate.pem", portFile = folder / "port";
    ChildProgram make ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
                         key.getFullPathName(), "-out", certificate.getFullPathName() });
    ASSERT_EQ (make.waitForExit (60000), std::optional<int> (0)) << make.standardError();

    const juce::String script = R"(
import http.server, ssl, sys
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "6")
        self.end_headers()
        self.wfile.write(b"inside")
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
open(sys.argv[3] + ".tmp", "w").write(str(server.server_address[1]))
import os; os.replace(sys.argv[3] + ".tmp", sys.argv[3])
server.serve_forever()
)";
    ChildProgram server (
        { "python3", "-c", script, certificate.getFullPathName(), key.getFullPathName(), portFile.getFullPathName() });
    for (int waited = 0; waited < 20000 && ! portFile.existsAsFile() && server.isRunning(); waited += 20)
        juce::Thread::sleep (20);
    const auto port = portFile.loadFileAsString().trim();
    ASSERT_TRUE (port.isNotEmpty()) << server.standardError();

    for (const auto* host : { "127.0.0.1", "localhost" })
    {
        http::Request request;
        request.url = juce::String ("https://") + host + ":" + port + "/";
        request.deadlineMs = 20000;
        std::string body;
        const auto response = http::send (request,
                                          [&body] (int, const void* data, size_t size)
                                          {
                                              body.append (static_cast<const char*> (data), size);
                                              return true;
                                          });
        EXPECT_EQ (response.outcome, http::Outcome::noConnection) << host;
        EXPECT_EQ (response.status, 0) << host;
        EXPECT_TRUE (body.empty()) << host;
        EXPECT_TRUE (response.error.containsIgnoreCase ("certificate")) << response.error;
    }
}
