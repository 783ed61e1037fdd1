// The HTTP layer: WinInet codes, address split, and one connection's requests
// against the in-process server.
#include "TestHttpServer.h"

#include "net/HttpConnection.h"
#include "net/HttpUrl.h"
#include "net/NetError.h"
#include "net/WinInetError.h"

#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace solvane {
namespace {

using test::ServedFile;
using test::TestHttpServer;

// The expected text is built from the same row as the code. The first arg fills %1 with the number
// and the second fills %2, so 12002 must give "<<< 12002 - ERROR_INTERNET_TIMEOUT - The request
// has timed out. >>>".
TEST(WinInetError, QuotedMessagesAreExact) {
  const struct {
    int code;
    const char* message;
  } rows[] = {
      {12002, "ERROR_INTERNET_TIMEOUT - The request has timed out."},
      {12007, "ERROR_INTERNET_NAME_NOT_RESOLVED - The server name could not be resolved."},
      {12029, "ERROR_INTERNET_CANNOT_CONNECT - The attempt to connect to the server failed."},
      {12030, "ERROR_INTERNET_CONNECTION_ABORTED - The connection with the server has been terminated."},
      {12031, "ERROR_INTERNET_CONNECTION_RESET - The connection with the server has been reset."},
      {12150, "ERROR_HTTP_HEADER_NOT_FOUND - The requested header could not be located."},
      {12151, "ERROR_HTTP_DOWNLEVEL_SERVER - The server did not return any headers."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(WinInetStatusText(row.code), QStringLiteral("<<< %1 - %2 >>>").arg(row.code).arg(row.message));
  }
}

// Walks the 171 codes from 12001 to 12171. The 59 with a message go through the format checks, and
// the other 112 must fall back to the bare word ERROR in the status text.
TEST(WinInetError, TableCoversTheFiftyNineCodesAndNothingElse) {
  int inTable = 0;
  for (int code = 12001; code <= 12171; ++code) {
    const QString message = WinInetMessage(code);
    if (message.isEmpty()) {
      EXPECT_EQ(WinInetStatusText(code), QStringLiteral("<<< %1 - ERROR >>>").arg(code));
      continue;
    }
    ++inTable;
    // The worker finds time-outs and missing files by the constant's name.
    EXPECT_TRUE(message.startsWith(QLatin1String("ERROR_"))) << code;
    EXPECT_TRUE(message.contains(QLatin1String(" - "))) << code;
  }
  EXPECT_EQ(inTable, 59);
  // The count alone would not notice one entry lost and another gained, so a known gap and a known
  // entry are pinned as well.
  EXPECT_TRUE(WinInetMessage(12034).isEmpty());
  EXPECT_TRUE(WinInetMessage(12156).startsWith(QLatin1String("ERROR_HTTP_REDIRECT_FAILED - ")));
  // These two codes lie just outside the loop's range, one below and one above, and fix both ends
  // of what counts as a WinInet code.
  EXPECT_FALSE(IsWinInetCode(12000));
  EXPECT_FALSE(IsWinInetCode(12172));
}

// The rows cover the defaults: port 80 or 443 when none is given, "/" for an empty path, a space
// turned into %20, and a query handed over without its question mark.
TEST(SplitUrl, TakesSchemeHostPortPathAndQuery) {
  const struct {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* query;
  } rows[] = {
      {"http://example.org/a/b.7z", "http", "example.org", 80, "/a/b.7z", ""},
      {"https://example.org/x", "https", "example.org", 443, "/x", ""},
      {"http://example.org:8080/dir/f?v=1", "http", "example.org", 8080, "/dir/f", "v=1"},
      {"HTTP://Example.org", "http", "example.org", 80, "/", ""},
      {"http://[::1]:81/f", "http", "[::1]", 81, "/f", ""},
      {"http://h/with space.7z", "http", "h", 80, "/with%20space.7z", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const HttpUrl url = SplitUrl(QString::fromLatin1(row.url));
    EXPECT_EQ(url.Scheme, QLatin1String(row.scheme));
    // The host is lowered before comparing, so either case may come out of SplitUrl. The scheme is
    // compared as it is, so "HTTP" has to arrive as "http".
    EXPECT_EQ(url.Host.toLower(), QLatin1String(row.host));
    EXPECT_EQ(url.Port, row.port);
    EXPECT_EQ(url.Path, QLatin1String(row.path));
    EXPECT_EQ(url.Query, QLatin1String(row.query));
  }
  // RequestUrl keeps an explicit port but leaves the query out, so "?q" is gone from the result.
  EXPECT_EQ(SplitUrl(QStringLiteral("http://h:8080/p?q")).RequestUrl(), QStringLiteral("http://h:8080/p"));
  // One server whatever the path and the host's case; none for an address that cannot be split.
  EXPECT_EQ(ServerOf(QStringLiteral("HTTP://Example.ORG/a/b.7z")), QStringLiteral("http://example.org:80"));
  EXPECT_EQ(ServerOf(QStringLiteral("https://h:8443")), QStringLiteral("https://h:8443"));
  EXPECT_TRUE(ServerOf(QStringLiteral("ftp://example.org/f")).isEmpty());
}

// A rejected address is reported by throwing NetError, and the code it carries tells a foreign
// scheme from a malformed address. The last row breaks two rules at once: a space in the host and
// a port above 65535.
TEST(SplitUrl, RejectsOtherSchemesAndBrokenAddresses) {
  const struct {
    const char* url;
    int code;
  } rows[] = {
      {"ftp://example.org/f", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"http://", ERROR_INTERNET_INVALID_URL},
      {"http://exa mple.org:99999/", ERROR_INTERNET_INVALID_URL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    try {
      SplitUrl(QString::fromLatin1(row.url));
      // Reached only when SplitUrl returns normally. An exception of another type passes the catch
      // below, and gtest reports that as a failure too.
      ADD_FAILURE() << "no exception";
    } catch (const NetError& e) {
      EXPECT_EQ(e.WinInetCode(), row.code);
    }
  }
}

// Accepts connections on 127.0.0.1 and closes them without a word.
class SilentServer {
public:
  // Leaves the port at zero so that the system picks a free one, then reads it back with
  // getsockname. Listening starts before the thread does, so a client may connect as soon as the
  // constructor returns.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 4);
    // Takes a single connection and then ends, so each instance can answer for one request only. A
    // negative accept means the destructor shut the socket down first.
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      // The request is read before closing because closing a socket with unread bytes makes TCP
      // send a reset, which the client would see as a broken connection instead of an empty
      // answer.
      char buffer[4096];
      (void)::recv(client, buffer, sizeof buffer, 0);  // the request, then silence
      ::close(client);
    });
  }
  // Shutdown comes before the join because it wakes a thread still blocked in accept. Without it,
  // a test that never connected would wait here forever.
  ~SilentServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// gtest builds a new fixture for each test, so the server's request log holds only what the
// current test sent.
class HttpConnectionTest : public ::testing::Test {
protected:
  TestHttpServer server;
};

TEST_F(HttpConnectionTest, HeadReportsStatusLengthAndValidators) {
  server.serve("/f.bin", {.bytes = TestHttpServer::pattern(70000), .etag = "\"v1\"", .lastModified = "Mon, 01 Jan 2024 00:00:00 GMT"});
  HttpConnection connection;
  HttpResult answer = connection.Head(server.url("/f.bin"));
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(answer.head.StatusCode, 200);
  EXPECT_EQ(answer.head.ContentLength, 70000);
  EXPECT_EQ(answer.head.ETag, QStringLiteral("\"v1\""));
  EXPECT_EQ(answer.head.LastModified, QStringLiteral("Mon, 01 Jan 2024 00:00:00 GMT"));
  EXPECT_FALSE(answer.head.Encoded());
  EXPECT_EQ(server.requests("HEAD").back().acceptEncoding, "identity");

  // An error status is still an answer: Answered() is true for a 404. The same connection has just
  // received an ETag, which must not show up in this result.
  answer = connection.Head(server.url("/missing"));
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(answer.head.StatusCode, 404);
  EXPECT_TRUE(answer.head.ETag.isEmpty());

  // Without a Content-Length the size is reported as -1, which keeps "unknown" apart from an empty
  // file of 0 bytes.
  server.serve("/chunked", {.bytes = TestHttpServer::pattern(100), .omitContentLength = true});
  answer = connection.Head(server.url("/chunked"));
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(answer.head.ContentLength, -1);

  server.serve("/gz", {.bytes = TestHttpServer::pattern(100), .contentEncoding = "gzip"});
  answer = connection.Head(server.url("/gz"));
  ASSERT_TRUE(answer.Answered());
  EXPECT_TRUE(answer.head.Encoded());
}

TEST_F(HttpConnectionTest, GetSendsAddedHeadersAndHandsTheBodyOverInPieces) {
  const QByteArray content = TestHttpServer::pattern(200000);
  server.serve("/f.bin", {.bytes = content});
  HttpConnection connection;
  QByteArray body;
  std::size_t largest = 0;
  long seenStatus = 0;
  // The offset 5000000000 does not fit in 32 bits, so the header must reach the server
  // unshortened. The file has 200000 bytes, hence the 416.
  ASSERT_TRUE(connection.Get(
      server.url("/f.bin"), {QStringLiteral("Range: bytes=5000000000-"), QStringLiteral("X-Probe: 1")},
      [&](const HttpResponseHead& head) {
        seenStatus = head.StatusCode;
        return true;
      },
      [&](const char* data, std::size_t size) {
        largest = std::max(largest, size);
        body.append(data, static_cast<qsizetype>(size));
        return true;
      }).Answered());
  // Past the end of the file: the server refuses, and the handler saw it first.
  EXPECT_EQ(seenStatus, 416);
  EXPECT_EQ(server.requests("GET").back().range, "bytes=5000000000-");

  // The handler may have collected the body of the refusal, so it is emptied before the second
  // request. The largest piece is not reset, and the limit checked at the end covers both
  // transfers.
  body.clear();
  const HttpResult answer = connection.Get(
      server.url("/f.bin"), {QStringLiteral("Range: bytes=1000-")}, [](const HttpResponseHead&) { return true; },
      [&](const char* data, std::size_t size) {
        largest = std::max(largest, size);
        body.append(data, static_cast<qsizetype>(size));
        return true;
      });
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(answer.head.StatusCode, 206);
  // Both ends of the range are inclusive: bytes 1000 to 199999 are 199000 bytes, the same as
  // content.mid(1000).
  EXPECT_EQ(answer.head.ContentRange, QStringLiteral("bytes 1000-199999/200000"));
  EXPECT_EQ(body, content.mid(1000));
  EXPECT_LE(largest, HttpConnection::kReadPiece);
}

TEST_F(HttpConnectionTest, HandlersAndKeepGoingStopWithoutAnError) {
  server.serve("/f.bin", {.bytes = TestHttpServer::pattern(300000)});
  HttpConnection connection;
  int pieces = 0;
  // The body handler accepts the first piece and refuses the second. A count of exactly 2 shows
  // that it is not called again after returning false, and error 0 that a refusal is not treated
  // as a failure.
  HttpResult answer = connection.Get(
      server.url("/f.bin"), {}, [](const HttpResponseHead&) { return true; },
      [&](const char*, std::size_t) { return ++pieces < 2; });
  EXPECT_TRUE(answer.Stopped());
  EXPECT_EQ(answer.error, 0);
  EXPECT_EQ(pieces, 2);

  bool bodySeen = false;
  // Refusing the head must end the request before any body is handed over. The assignment inside
  // the return records even a single call.
  answer = connection.Get(
      server.url("/f.bin"), {}, [](const HttpResponseHead&) { return false; },
      [&](const char*, std::size_t) { return bodySeen = true; });
  EXPECT_TRUE(answer.Stopped());
  EXPECT_FALSE(bodySeen);

  server.serve("/stall", {.bytes = TestHttpServer::pattern(100000), .stallAfter = 0});
  // Written by the stopper thread while the transfer reads it, hence atomic. No body bytes arrive
  // here, so the stop has to come from KeepGoing being asked during the wait, not from a handler.
  std::atomic<bool> keepGoing{true};
  HttpOptions options;
  options.KeepGoing = [&] { return keepGoing.load(); };
  HttpConnection stoppable(options);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    keepGoing = false;
  });
  answer = stoppable.Get(server.url("/stall"), {}, {}, {});
  // Joined before any check, since the thread uses a local by reference and destroying a joinable
  // std::thread ends the program.
  stopper.join();
  EXPECT_TRUE(answer.Stopped());
}

TEST_F(HttpConnectionTest, AnExceptionOfABodyHandlerComesOutOfGet) {
  server.serve("/f.bin", {.bytes = TestHttpServer::pattern(1000)});
  HttpConnection connection;
  // The handler's own exception type must survive the way out of Get. The lambda spells out bool
  // because a body that only throws would be deduced as void.
  EXPECT_THROW(connection.Get(
                   server.url("/f.bin"), {}, {},
                   [](const char*, std::size_t) -> bool { throw AppError(QStringLiteral("disk full")); }),
               AppError);
}

TEST_F(HttpConnectionTest, FailuresMapOntoWinInetCodes) {
  server.serve("/drop", {.bytes = TestHttpServer::pattern(100000), .dropAfter = 1000});
  server.serve("/stall", {.bytes = TestHttpServer::pattern(100000), .stallAfter = 1000});
  // It answers one connection, which is enough because just one row of the table uses its port.
  SilentServer silent;
  const struct {
    QString url;
    int code;
  } rows[] = {
      {QStringLiteral("http://127.0.0.1:%1/").arg(test::FreeLoopbackPort()), ERROR_INTERNET_CANNOT_CONNECT},
      {QStringLiteral("http://no-such-host.invalid/"), ERROR_INTERNET_NAME_NOT_RESOLVED},
      {server.url("/drop"), ERROR_INTERNET_CONNECTION_ABORTED},
      {server.url("/stall"), ERROR_INTERNET_TIMEOUT},
      {QStringLiteral("http://127.0.0.1:%1/").arg(silent.port()), ERROR_HTTP_DOWNLEVEL_SERVER},
  };
  HttpOptions options;
  // The stalled row ends only through this limit, so one second keeps the test short.
  options.TimeoutSeconds = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url.toStdString());
    // A new connection for each row keeps one failure from influencing the next.
    HttpConnection connection(options);
    const HttpResult answer = connection.Get(row.url, {}, {}, {});
    EXPECT_TRUE(answer.Failed());
    EXPECT_EQ(answer.error, row.code) << answer.detail.toStdString();
  }
  HttpConnection probe(options);
  // Nothing was registered at "/", and the check still succeeds: it asks whether the server
  // answers, not what it answers.
  EXPECT_TRUE(probe.CheckConnection(server.url("/")).Answered());
  const HttpResult refused = probe.CheckConnection(QStringLiteral("http://127.0.0.1:%1/").arg(test::FreeLoopbackPort()));
  EXPECT_TRUE(refused.Failed());
  EXPECT_EQ(refused.error, ERROR_INTERNET_CANNOT_CONNECT);
}

TEST_F(HttpConnectionTest, OnlyHttpAndHttpsAreSpoken) {
  HttpConnection connection;
  // Get hands the refused scheme back in its result, with the same code that SplitUrl throws in a
  // NetError.
  const HttpResult answer = connection.Get(QStringLiteral("file:///etc/passwd"), {}, {}, {});
  EXPECT_TRUE(answer.Failed());
  EXPECT_EQ(answer.error, ERROR_INTERNET_UNRECOGNIZED_SCHEME);
}

} // namespace
} // namespace solvane
