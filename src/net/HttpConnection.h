#pragma once

#include "net/CurlHandle.h"
#include "net/RateLimit.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

namespace solvane {

// The response headers of the last request of a connection (after redirects,
// those of the final answer).
struct HttpResponseHead {
  long StatusCode = 0;
  qint64 ContentLength = -1;  // -1 when the answer had no Content-Length
  QString ContentRange;       // raw value, empty when absent
  QString ETag;
  QString LastModified;
  QString ContentEncoding;    // empty when absent

  // The validator the downloader ties its part files to: the ETag, else the
  // Last-Modified date; empty when the answer has neither.
  QString Validator() const { return ETag.isEmpty() ? LastModified : ETag; }
  // True when the body is not the file's own bytes (gzip and the like).
  bool Encoded() const;
};

// How one request ended, with the headers of its final answer.
struct HttpResult {
  enum class Ending : std::uint8_t {
    Answered,  // the answer arrived in full (whatever its status)
    Stopped,   // the caller ended it, through a handler or KeepGoing
    Failed,    // the connection failed; `error` says how
  };
  Ending ending = Ending::Failed;
  HttpResponseHead head;
  int error = 0;   // WinInet code of a failure, 0 otherwise
  QString detail;  // libcurl's own words for a failure

  bool Answered() const { return ending == Ending::Answered; }
  bool Stopped() const { return ending == Ending::Stopped; }
  bool Failed() const { return ending == Ending::Failed; }
};

struct HttpOptions {
  QString UserAgent = QStringLiteral("MHttpGetResume");
  // Connect time-out, and the longest time a transfer may go without data.
  int TimeoutSeconds = 30;
  // A transfer slower than this many bytes per second over TimeoutSeconds
  // fails with ERROR_INTERNET_TIMEOUT, like one that brings no data at all.
  // 0 turns the floor off.
  long MinBytesPerSecond = 0;
  bool Http10 = false;
  long MaxRedirects = 5;
  // Polled while a request runs, at least once a second; when it returns
  // false the request ends at once, and that counts as stopped by the caller,
  // not as an error. An exception it throws ends the request and comes out of
  // the request's call.
  std::function<bool()> KeepGoing;
};

// One connection to an HTTP server: one libcurl easy handle. TLS certificates
// and host names are always verified; only http and https are spoken, also on
// redirects. Every request asks for the identity encoding, so that a body
// holds the resource's own bytes. The proxy comes from http_proxy, https_proxy and no_proxy, which
// libcurl reads itself. Not shared between threads.
class HttpConnection {
public:
  // Size of the pieces a body is handed over in.
  static constexpr std::size_t kReadPiece = 16384;

  // Called once with the response headers before the first body byte (or
  // after the request when the body is empty); false ends the request.
  using HeadHandler = std::function<bool(const HttpResponseHead&)>;
  // Called with every piece of the body, at most kReadPiece bytes; false ends
  // the request. Either handler may throw: the request ends and the exception
  // comes out of Get.
  using BodyHandler = std::function<bool(const char* data, std::size_t size)>;

  explicit HttpConnection(HttpOptions options = {});

  // Options of the next requests. The handle keeps its live connection, so a
  // connection handed from one user to the next goes on with the same socket.
  void SetOptions(HttpOptions options) { options_ = std::move(options); }

  // Whether a connection to the address's host and port can be made:
  // Answered when it can (no request is sent).
  HttpResult CheckConnection(const QString& url);

  // A HEAD request.
  HttpResult Head(const QString& url);

  // A GET request with added header lines.
  HttpResult Get(const QString& url, const QStringList& headers, const HeadHandler& onHead, const BodyHandler& onBody);

  // Cuts the running request's wait for the server short, so that it asks
  // KeepGoing at once instead of within the second. The one call that may
  // come from another thread, while the connection exists.
  void Wake();

private:
  static std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBodyPiece(char* data, std::size_t size, std::size_t count, void* self);
  static int OnTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  void Prepare(const QString& url);
  HttpResult Perform();
  // Runs the prepared request on the multi handle: the easy handle's own
  // loop waits up to a second for the server before it asks KeepGoing.
  CURLcode Transfer();
  bool DeliverHead();
  // Keeps a GET under its share of the rate cap: waits, after a piece of
  // `bytes`, until the bytes so far are due at that share. False when
  // KeepGoing ended the request during the wait.
  bool Pace(std::size_t bytes);

  HttpOptions options_;
  // The multi handle keeps the connection between requests; the easy handle
  // is removed from it after each one.
  CurlMultiPtr multi_;
  CurlEasyPtr easy_;
  HttpResponseHead head_;
  const HeadHandler* onHead_ = nullptr;
  const BodyHandler* onBody_ = nullptr;
  bool headDelivered_ = false;
  bool stopped_ = false;
  bool timedOut_ = false;
  qint64 lastActivityMs_ = 0;  // steady clock, when the server was last heard
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  std::exception_ptr handlerError_;
  // While a GET receives: its place among the capped connections, the share
  // it keeps to (0: none; -1: not read yet), and the bytes received since
  // that share began.
  const RateLimit::Member* rateMember_ = nullptr;
  qint64 appliedShare_ = -1;
  qint64 paceStartMs_ = 0;
  qint64 paceBytes_ = 0;
};

} // namespace solvane
