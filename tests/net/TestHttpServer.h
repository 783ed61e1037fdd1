#pragma once

#include <QByteArray>
#include <QString>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace solvane::test {

// A resource of the test server and the faults it shows. The content is
// either `bytes` or, for resources too large to hold, computed by `byteAt`.
struct ServedFile {
  QByteArray bytes{};
  std::function<char(qint64)> byteAt{};
  qint64 size = -1;  // taken from bytes when -1
  std::string etag{};
  std::string lastModified{};

  int status = 0;                  // answer every request with this error status
  bool ignoreRange = false;        // answer ranged requests with 200 and the whole body
  bool omitContentLength = false;  // chunked answers, no Content-Length (HEAD too)
  qint64 contentRangeShift = 0;    // Content-Range names a start this far off
  qint64 dropAfter = -1;           // close the connection after this many body bytes...
  int dropTimes = -1;              // ...in this many answers (-1: all)
  qint64 stallAfter = -1;          // stop sending after this many body bytes...
  int stallTimes = -1;             // ...in this many answers, until releaseStalls or the end
  int failTimes = 0;               // the first this-many GETs answer 500
  int getStatus = 0;               // every GET (not HEAD) answers this error status
  std::string redirectTo{};        // answer 302 with this Location
  bool stallHead = false;          // HEAD answers wait like stalls, then 500
  int holdTimes = 0;               // the first this-many requests wait like stalls, then are answered whole
  std::string contentEncoding{};   // answers carry this Content-Encoding and a body that differs from the file
  bool ignoreIfRange = false;      // ranged answers are 206 whatever If-Range says
  bool newEtagEveryGet = false;    // every GET is answered with a new ETag (etag + a count)
  int trickleMs = 0;               // GET bodies come one byte every this many milliseconds
  int slowChunkMs = 0;             // GET bodies come in 16 KiB pieces, one every this many milliseconds
  // When > 0, drops, stalls and slow pieces apply only to the GET of this
  // number (1 = the first to arrive), not to every one.
  int onlyGet = 0;
  // When > 0, they apply only to the GET of this number and every later one;
  // with onlyGet set too, to that one and to these.
  int fromGet = 0;
  int dropGet = 0;  // when > 0, drops apply only to the GET of this number
  // The first GET replaces the resource with this one (a file re-published
  // while it is fetched) and is answered from the new one.
  std::shared_ptr<ServedFile> becomesOnGet{};
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string range;
  std::string ifRange;
  std::string version;
  std::string userAgent;
  std::string acceptEncoding;
  int clientPort = 0;  // the client's port: one per connection
};

// An HTTP server on 127.0.0.1 and a port of its own choosing, run on a thread
// of its own for the lifetime of the object; the destructor stops and joins it.
class TestHttpServer {
public:
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  QString url(const QString& path) const;

  // Serves (or replaces) the resource at `path`; GETs are numbered from here.
  void serve(const std::string& path, ServedFile file);
  std::vector<RecordedRequest> requests(const std::string& method = {}) const;
  // Connections that have carried at least one request so far.
  std::size_t connections() const;
  // Body bytes sent so far, over every answer.
  qint64 bytesServed() const { return bytesServed_; }
  // Lets the answers stalled so far end (their connections are closed);
  // later answers stall again.
  void releaseStalls();
  // Answers currently held in a stall.
  int stalled() const { return stalled_; }

  // Deterministic test content: `size` bytes that differ with `seed`.
  static QByteArray pattern(qint64 size, int seed = 1);
  static char patternByte(qint64 offset, int seed = 1);

private:
  void handle(const httplib::Request& req, httplib::Response& res);
  bool waitInStall();

  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable stallReleased_;
  int generation_ = 0;
  int etagCount_ = 0;
  int getCount_ = 0;
  bool closing_ = false;
  std::atomic<int> stalled_{0};
  std::atomic<qint64> bytesServed_{0};
  std::map<std::string, ServedFile> files_;
  std::vector<RecordedRequest> requests_;
};

} // namespace solvane::test
