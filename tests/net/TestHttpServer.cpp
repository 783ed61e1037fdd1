/*
 * Runs an in-process HTTP server whose answers can be made to fail in chosen ways. serve() stores
 * a resource under its path; a GET or HEAD then reaches handle() on an httplib worker thread,
 * which records it, spends the fault counters and copies the resource while holding mutex_. The
 * answer is built from that copy without the lock, and its body is produced piece by piece after
 * handle() has returned, so a later serve() does not alter it. Stalled answers sleep on
 * stallReleased_ until releaseStalls(), the destructor or a time limit wakes them.
 */
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

namespace solvane::test {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// "bytes=first-" or "bytes=first-last" with last < size; false for anything else.
bool ParseRange(const std::string& value, qint64 size, qint64& first, qint64& last) {
  const std::string prefix = "bytes=";
  if (value.rfind(prefix, 0) != 0) return false;
  const std::string bounds = value.substr(prefix.size());
  const std::size_t dash = bounds.find('-');
  // The suffix form "bytes=-500" is refused here, before first and last are written, so the caller
  // keeps its whole-body defaults and answers 200.
  if (dash == std::string::npos || dash == 0) return false;
  first = std::stoll(bounds.substr(0, dash));
  last = dash + 1 < bounds.size() ? std::stoll(bounds.substr(dash + 1)) : size - 1;
  // With size 1000, "bytes=100-" gives 100 to 999 and "bytes=100-5000" is cut to the same. first
  // is not compared with size here; handle() does that for the 416 answer.
  last = std::min(last, size - 1);
  return true;
}

} // namespace

char TestHttpServer::patternByte(qint64 offset, int seed) {
  // The product wraps in 64 bits, and a byte depends on nothing but offset and seed, so a range
  // can be checked without the bytes before it. Offset 0 with seed 1 gives 3.
  const auto x = static_cast<std::uint64_t>(offset) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(seed) * 0x632BE5ABull;
  return static_cast<char>((x >> 29) ^ (x >> 47));
}

QByteArray TestHttpServer::pattern(qint64 size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = patternByte(i, seed);
  return bytes;
}

TestHttpServer::TestHttpServer() {
  server_.set_keep_alive_timeout(1);
  // As a real server: a connection carries many requests, not five.
  server_.set_keep_alive_max_count(1000);
  // Headers and body go out at once, as from nginx (tcp_nodelay), not held
  // for the client's delayed acknowledgement on a reused connection.
  server_.set_tcp_nodelay(true);
  server_.set_read_timeout(5);
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  port_ = server_.bind_to_any_port("127.0.0.1");
  EXPECT_GT(port_, 0) << "the test server cannot bind";
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() works on a running server, so a test that ended at once could otherwise leave the
  // destructor joining a thread that goes on listening.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
  {
    // Set under the lock so that a waiter between its check and its sleep cannot miss the wake-up.
    // Stalled answers must wake before the join, which would otherwise wait for them.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  stallReleased_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

QString TestHttpServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

void TestHttpServer::serve(const std::string& path, ServedFile file) {
  // A byteAt resource has to state its size, since its empty bytes would make it 0.
  if (file.size < 0) file.size = file.bytes.size();
  std::lock_guard lock(mutex_);
  files_[path] = std::move(file);
  // One counter serves all paths, so adding another resource restarts the numbering for those
  // already there.
  getCount_ = 0;  // onlyGet and dropGet count from here
}

std::size_t TestHttpServer::connections() const {
  std::lock_guard lock(mutex_);
  std::set<int> ports;
  for (const auto& r : requests_) ports.insert(r.clientPort);
  return ports.size();
}

std::vector<RecordedRequest> TestHttpServer::requests(const std::string& method) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> result;
  for (const auto& r : requests_)
    if (method.empty() || r.method == method) result.push_back(r);
  return result;
}

void TestHttpServer::releaseStalls() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  stallReleased_.notify_all();
}

bool TestHttpServer::waitInStall() {
  std::unique_lock lock(mutex_);
  // A stall remembers the generation it began in: one begun at 3 ends when releaseStalls() makes
  // it 4, while the next remembers 4 and waits again. The wait gives up mutex_, so other requests
  // go on.
  const int generation = generation_;
  ++stalled_;
  // Bounded, so a forgotten release cannot hang the server's shutdown.
  stallReleased_.wait_for(lock, std::chrono::seconds(60), [&] { return closing_ || generation_ != generation; });
  --stalled_;
  // False makes a content provider end the answer and close its connection; the waits before an
  // answer ignore the value.
  return false;
}

void TestHttpServer::handle(const httplib::Request& req, httplib::Response& res) {
  ServedFile file;
  bool drop = false, stall = false, fail = false, hold = false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({req.method, req.path, req.get_header_value("Range"), req.get_header_value("If-Range"),
                         req.version, req.get_header_value("User-Agent"), req.get_header_value("Accept-Encoding"),
                         req.remote_port});
    auto found = files_.find(req.path);
    if (found == files_.end()) {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
      return;
    }
    if (req.method == "GET" && found->second.becomesOnGet) {
      // Copied out first, because the assignment below drops the pointer that owns it. A HEAD
      // still sees the old resource.
      ServedFile next = *found->second.becomesOnGet;
      if (next.size < 0) next.size = next.bytes.size();
      found->second = std::move(next);
    }
    ServedFile& stored = found->second;
    if (stored.holdTimes > 0) {
      --stored.holdTimes;
      hold = true;
    }
    const int getNumber = req.method == "GET" ? ++getCount_ : 0;
    const bool fromOn = getNumber > 0 && getNumber >= stored.fromGet;
    // With onlyGet 2 and fromGet 4, GETs 2, 4, 5 and later are faulty, while 1 and 3 are not. With
    // both at 0, every GET is.
    const bool faulty = stored.onlyGet > 0 && stored.fromGet > 0
                            ? stored.onlyGet == getNumber || fromOn
                            : (stored.onlyGet == 0 || stored.onlyGet == getNumber) && (stored.fromGet == 0 || fromOn);
    if (req.method == "GET" && stored.newEtagEveryGet) stored.etag = "\"" + std::to_string(++etagCount_) + "\"";
    if (req.method == "GET") {
      if (stored.failTimes > 0) {
        --stored.failTimes;
        fail = true;
      }
      // dropGet overrides that choice for drops alone: with onlyGet 1 and dropGet 3, GET 1 can
      // stall and GET 3 can drop.
      const bool dropHere = stored.dropGet > 0 ? stored.dropGet == getNumber : faulty;
      if (dropHere && stored.dropAfter >= 0 && stored.dropTimes != 0) {
        drop = true;
        if (stored.dropTimes > 0) --stored.dropTimes;
      }
      if (faulty && stored.stallAfter >= 0 && stored.stallTimes != 0) {
        stall = true;
        if (stored.stallTimes > 0) --stored.stallTimes;
      }
    }
    file = stored;
    if (!faulty) file.slowChunkMs = 0;
  }
  // httplib would cut the body to the Range itself; this server decides alone.
  const_cast<httplib::Request&>(req).ranges.clear();

  if (hold) waitInStall();
  if (file.stallHead && req.method == "HEAD") {
    waitInStall();
    res.status = 500;
    return;
  }
  if (!file.redirectTo.empty()) {
    res.set_redirect(file.redirectTo);
    return;
  }
  // failTimes wins over status, and status over getStatus: with failTimes 1 and status 503, the
  // first GET gets 500 and the second 503.
  const int errorStatus = fail ? 500 : file.status != 0 ? file.status : req.method == "GET" ? file.getStatus : 0;
  if (errorStatus != 0) {
    res.status = errorStatus;
    res.set_content("<html>error page</html>", "text/html");
    return;
  }
  if (!file.etag.empty()) res.set_header("ETag", file.etag);
  if (!file.lastModified.empty()) res.set_header("Last-Modified", file.lastModified);
  if (!file.contentEncoding.empty()) res.set_header("Content-Encoding", file.contentEncoding);
  res.set_header("Accept-Ranges", "bytes");

  qint64 first = 0, last = file.size - 1;
  const std::string range = req.get_header_value("Range");
  const std::string ifRange = req.get_header_value("If-Range");
  const bool validatorMatches =
      file.ignoreIfRange || ifRange.empty() || ifRange == file.etag || ifRange == file.lastModified;
  if (!range.empty() && !file.ignoreRange && validatorMatches && ParseRange(range, file.size, first, last)) {
    if (first >= file.size) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(file.size));
      return;
    }
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(first + file.contentRangeShift) + "-" +
                                        std::to_string(last + file.contentRangeShift) + "/" + std::to_string(file.size));
  } else {
    res.status = 200;
  }
  const qint64 length = last - first + 1;
  if (length <= 0) {
    res.set_content("", "application/octet-stream");
    return;
  }
  // httplib runs the provider after handle() has returned, so the provider must share ownership of
  // the resource. The sent count is shared too, because copies of the lambda have to go on from
  // one total.
  auto shared = std::make_shared<ServedFile>(std::move(file));
  auto sent = std::make_shared<qint64>(0);
  auto produce = [this, shared, sent, first, length, drop, stall](std::size_t offset, httplib::DataSink& sink) {
    const ServedFile& f = *shared;
    if (static_cast<qint64>(offset) >= length) return true;
    const qint64 piece = f.trickleMs > 0 ? 1 : f.slowChunkMs > 0 ? 16 * 1024 : static_cast<qint64>(kChunk);
    qint64 n = std::min<qint64>(piece, length - static_cast<qint64>(offset));
    if (const int pause = f.trickleMs > 0 ? f.trickleMs : f.slowChunkMs; pause > 0) {
      std::unique_lock lock(mutex_);
      // Waiting on the condition variable instead of sleeping lets the destructor cut a pause
      // short; releaseStalls() does not.
      if (stallReleased_.wait_for(lock, std::chrono::milliseconds(pause), [&] { return closing_; })) return false;
    }
    // With dropAfter 100000 the pieces are 65536 and then 34464 bytes, so the cut falls exactly
    // there. It counts bytes of this answer, not file offsets.
    if (drop) n = std::min(n, f.dropAfter - *sent);
    if (stall) n = std::min(n, f.stallAfter - *sent);
    if (n > 0) {
      std::string chunk(static_cast<std::size_t>(n), '\0');
      const qint64 base = first + static_cast<qint64>(offset);
      if (f.byteAt) {
        for (qint64 i = 0; i < n; ++i) chunk[static_cast<std::size_t>(i)] = f.byteAt(base + i);
      } else {
        std::copy_n(f.bytes.constData() + base, n, chunk.begin());
      }
      if (!f.contentEncoding.empty())
        for (char& c : chunk) c = static_cast<char>(c ^ 0x5A);
      if (!sink.write(chunk.data(), chunk.size())) return false;
      *sent += n;
      bytesServed_ += n;
    }
    // Ending before the announced length makes httplib close the connection, which the client sees
    // as a cut body.
    if (drop && *sent >= f.dropAfter) return false;
    if (stall && *sent >= f.stallAfter) return waitInStall();
    return true;
  };
  if (shared->omitContentLength) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [produce, sent, length](std::size_t offset, httplib::DataSink& sink) {
                                       // A chunked answer has no length at which httplib could
                                       // stop, so the end is signalled here.
                                       if (static_cast<qint64>(offset) >= length) {
                                         sink.done();
                                         return true;
                                       }
                                       return produce(offset, sink);
                                     });
  } else {
    res.set_content_provider(static_cast<std::size_t>(length), "application/octet-stream",
                             [produce](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               return produce(offset, sink);
                             });
  }
}

} // namespace solvane::test
