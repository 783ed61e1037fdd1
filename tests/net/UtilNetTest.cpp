// The small network helpers against the in-process server.
#include "TestHttpServer.h"

#include "net/NetError.h"
#include "net/UtilNet.h"
#include "net/WinInetError.h"
#include "support/Sandbox.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace solvane {
namespace {

using test::Sandbox;
using test::TestHttpServer;

TEST(GetConnectionKind, FirstSetFlagDecides) {
  // The two-flag rows pair neighbours in the order modem, LAN, proxy, modem busy, so swapping two
  // neighbouring checks in ConnectionKindText() breaks a row. Without a connection the flags do
  // not count, and with no flag set the text is empty.
  const struct {
    bool connected;
    unsigned flags;
    const char* text;
  } rows[] = {
      {false, INTERNET_CONNECTION_LAN, "Not Connected"},
      {true, INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN, "Modem"},
      {true, INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_PROXY, "LAN"},
      {true, INTERNET_CONNECTION_PROXY | INTERNET_CONNECTION_MODEM_BUSY, "Proxy"},
      {true, INTERNET_CONNECTION_MODEM_BUSY, "Modem Busy"},
      {true, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ConnectionKindText(row.connected, row.flags), QLatin1String(row.text));
  }
}

// GoogleTest builds a new fixture for each test, so served paths and recorded requests do not
// carry over from one test to the next.
class UtilNetTest : public ::testing::Test {
protected:
  TestHttpServer server;
  Sandbox sandbox;
};

TEST_F(UtilNetTest, GetUrlTextDecodesChunksOfTheAnsiCodePageUpToTheirFirstZero) {
  // 2050 bytes make two chunks of 1025. The zero at index 10 ends the first after 10 characters,
  // but the second is still read whole, which gives 10 + 1025 characters.
  QByteArray withZero(2050, 'a');
  withZero[10] = '\0';
  const struct {
    const char* name;
    QByteArray body;
    QString text;
  } rows[] = {
      {"exactly one chunk", QByteArray(1025, 'x'), QString(1025, QLatin1Char('x'))},
      {"empty", QByteArray(), QString()},
      {"zero inside the first chunk", withZero, QString(10, QLatin1Char('a')) + QString(1025, QLatin1Char('a'))},
      {"code page bytes", QByteArray("\x80 caf\xe9"), QStringLiteral("\u20ac caf\u00e9")},
  };
  // In the last row 0x80 has to become the euro sign, as in Windows-1252; read as Latin-1 it would
  // be a control character.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.serve("/list.xml", {.bytes = row.body});
    EXPECT_EQ(GetUrlText(server.url("/list.xml")), row.text);
  }
  EXPECT_EQ(server.requests("GET").back().userAgent, "Solvane");
}

TEST_F(UtilNetTest, GetUrlTextRaisesForAddressesThatCannotBeFetched) {
  // An HTTP error status, a port where normally nothing listens and a name under the reserved
  // .invalid domain fail at different stages, yet callers get the same message with the URL.
  const QString rows[] = {server.url("/missing.xml"), QStringLiteral("http://127.0.0.1:1/x.xml"),
                          QStringLiteral("http://no-such-host.invalid/x.xml")};
  for (const QString& url : rows) {
    SCOPED_TRACE(url.toStdString());
    try {
      GetUrlText(url);
      ADD_FAILURE() << "no exception";
    } catch (const NetError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Cannot open URL ") + url);
    }
  }
}

TEST_F(UtilNetTest, DownloadToFileStoresOnlyWholeSuccessAnswers) {
  const QByteArray icon = TestHttpServer::pattern(40000);
  server.serve("/icon.png", {.bytes = icon});
  // The headers announce 40000 bytes but the connection ends after 1000, so the 200 status alone
  // must not count as success.
  server.serve("/cut.png", {.bytes = icon, .dropAfter = 1000});
  // The old content shows that a failed download leaves an existing file as it was.
  const QString file = sandbox.write("icon.png", "old");
  EXPECT_FALSE(DownloadToFile(server.url("/missing.png"), file));
  EXPECT_FALSE(DownloadToFile(server.url("/cut.png"), file));
  EXPECT_FALSE(DownloadToFile(QStringLiteral("http://127.0.0.1:1/icon.png"), file));
  EXPECT_EQ(Sandbox::read(file), QByteArray("old"));
  EXPECT_TRUE(DownloadToFile(server.url("/icon.png"), file));
  EXPECT_EQ(Sandbox::read(file), icon);
  EXPECT_FALSE(DownloadToFile(server.url("/icon.png"), sandbox.file("no/such/folder/icon.png")));
}

TEST_F(UtilNetTest, HttpGetTextSpeaksHttp10AndFollowsAtMostThreeRedirects) {
  server.serve("/maintenance.xml", {.bytes = "<status>open</status> \xc3\xa9"});
  // The chain runs from /r1 to /r4 and on to /maintenance.xml, so starting at /r2 takes three
  // redirects and starting at /r1 takes four, one on each side of the limit.
  for (int i = 1; i <= 4; ++i)
    server.serve("/r" + std::to_string(i), {.redirectTo = i == 4 ? "/maintenance.xml" : "/r" + std::to_string(i + 1)});

  // The bytes c3 a9 become one letter here: this call reads the body as UTF-8, where GetUrlText()
  // uses the ANSI code page.
  EXPECT_EQ(HttpGetText(server.url("/maintenance.xml")), QStringLiteral("<status>open</status> \u00e9"));
  EXPECT_EQ(server.requests("GET").back().version, "HTTP/1.0");
  EXPECT_EQ(server.requests("GET").back().userAgent, "Solvane");
  EXPECT_EQ(HttpGetText(server.url("/r2")), QStringLiteral("<status>open</status> \u00e9"));  // three hops
  try {
    HttpGetText(server.url("/r1"));  // four hops
    ADD_FAILURE() << "no exception";
  } catch (const NetError& e) {
    EXPECT_EQ(e.WinInetCode(), ERROR_HTTP_REDIRECT_FAILED);
  }
  try {
    HttpGetText(server.url("/missing.xml"));
    ADD_FAILURE() << "no exception";
  } catch (const HttpStatusError& e) {
    EXPECT_EQ(e.StatusCode(), 404);
  }
  EXPECT_THROW(HttpGetText(QStringLiteral("http://127.0.0.1:1/")), NetError);
}

// A TLS server with a certificate made for the test and trusted by nobody.
class UntrustedTlsServer {
public:
  explicit UntrustedTlsServer(const Sandbox& sandbox) {
    const QString cert = sandbox.file("cert.pem"), key = sandbox.file("key.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                              "/CN=127.0.0.1", "-keyout", key, "-out", cert});
    // A missing openssl program also ends up here, as waitForFinished() then returns false. The
    // object stays without a server, and valid() tells the test to skip.
    valid_ = openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    if (!valid_) return;
    server_ = std::make_unique<httplib::SSLServer>(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
    server_->Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Up to 500 waits of 10 ms, about five seconds in all, so that requests and stop() meet a
    // server that is running.
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~UntrustedTlsServer() {
    // Without a certificate no server was made and no thread started. Otherwise stop() has to come
    // first, because join() waits for the listening loop to end.
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  bool valid() const { return valid_ && port_ > 0; }
  int port() const { return port_; }

private:
  bool valid_ = false;
  int port_ = -1;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
};

TEST_F(UtilNetTest, HttpsInAnyLetterCaseUsesTlsAndVerifiesTheCertificate) {
  UntrustedTlsServer tls(sandbox);
  if (!tls.valid()) GTEST_SKIP() << "openssl could not make a test certificate";
  // Were the scheme compared by exact case, HTTPS would not be taken for TLS, and the call would
  // not fail with the certificate error expected below.
  for (const char* scheme : {"https", "HTTPS", "HtTpS"}) {
    SCOPED_TRACE(scheme);
    try {
      HttpGetText(QStringLiteral("%1://127.0.0.1:%2/").arg(QLatin1String(scheme)).arg(tls.port()));
      ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const NetError& e) {
      EXPECT_EQ(e.WinInetCode(), ERROR_INTERNET_INVALID_CA) << e.message().toStdString();
    }
  }
  // Plain HTTP to the same port fails otherwise: the failure above was TLS's.
  try {
    HttpGetText(QStringLiteral("http://127.0.0.1:%1/").arg(tls.port()));
    ADD_FAILURE() << "plain HTTP got an answer from a TLS server";
  } catch (const NetError& e) {
    EXPECT_NE(e.WinInetCode(), ERROR_INTERNET_INVALID_CA);
  }
}

} // namespace
} // namespace solvane
