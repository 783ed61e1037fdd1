/*
 * Runs one HTTP request at a time on a libcurl easy handle driven by a multi handle.
 * CheckConnection, Head and Get set the handler pointers, call Prepare to reset the handle and the
 * per-request state, add their own options and call Perform, which runs Transfer and turns the
 * outcome into an HttpResult. Meanwhile libcurl calls the static callbacks, which fill head_, pass
 * the body on and note in stopped_, timedOut_ or handlerError_ why they ended a request. Perform
 * reads those notes before the curl code, which tells only that a callback aborted.
 */
#include "net/HttpConnection.h"

#include "net/TlsSettings.h"

#include <QFile>

#include "net/WinInetError.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <thread>

namespace solvane {

namespace {

constexpr const char* kIdentityEncoding = "Accept-Encoding: identity";

// The steady clock does not jump when the system time is set; only differences between two
// readings mean anything.
qint64 SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

// The value is compared without regard to case or outer spaces, so " Identity " counts as
// unencoded, like an absent header.
bool HttpResponseHead::Encoded() const {
  const QString coding = ContentEncoding.trimmed().toLower();
  return !coding.isEmpty() && coding != QLatin1String("identity");
}

HttpConnection::HttpConnection(HttpOptions options)
    : options_(std::move(options)), multi_(NewCurlMulti()), easy_(NewCurlEasy()) {}

// Makes the curl_multi_poll in Transfer return early, after which its loop comes round to
// KeepGoing. A wake-up sent while nothing polls is kept for the next poll.
void HttpConnection::Wake() { curl_multi_wakeup(multi_.get()); }

CURLcode HttpConnection::Transfer() {
  CURLM* multi = multi_.get();
  CURL* easy = easy_.get();
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    bool done = running == 0;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        // The result is copied here because the message does not outlive curl_multi_remove_handle.
        code = message->data.result;
        done = true;
      }
    }
    if (done) break;
    // Between two waits: a request that is no longer wanted ends here, also
    // when the server sends nothing.
    try {
      if (options_.KeepGoing && !options_.KeepGoing()) {
        stopped_ = true;
        code = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
    } catch (...) {
      // Kept for Perform to rethrow, so that the handle is still removed from the multi handle
      // first.
      handlerError_ = std::current_exception();
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Returns early on socket activity or Wake; the 1000 ms limit bounds the time between two
    // KeepGoing checks on a silent server.
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  // Each break ends up here. A handle left attached could not be added again by the next request;
  // the connection itself stays in the multi handle's pool.
  curl_multi_remove_handle(multi, easy);
  return code;
}

void HttpConnection::Prepare(const QString& url) {
  CURL* e = easy_.get();
  // Clears the options but keeps live connections, so everything the request needs is set again
  // below. It also drops the pointer to the previous request's header list, which is freed by now.
  curl_easy_reset(e);
  head_ = HttpResponseHead();
  headDelivered_ = false;
  stopped_ = false;
  timedOut_ = false;
  lastActivityMs_ = SteadyMs();
  errorBuffer_[0] = '\0';
  handlerError_ = nullptr;

  // libcurl copies string options, so the temporary byte array may go right after the call.
  curl_easy_setopt(e, CURLOPT_URL, url.toUtf8().constData());
  curl_easy_setopt(e, CURLOPT_SHARE, RunShare());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // An extra authority file replaces the system's bundle for this handle
  // (libcurl copies the path); the checks above stay on.
  const QString authorities = CertificateAuthorityFile();
  if (!authorities.isEmpty()) curl_easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(authorities).constData());
  curl_easy_setopt(e, CURLOPT_USERAGENT, options_.UserAgent.toUtf8().constData());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.TimeoutSeconds));
  if (options_.MinBytesPerSecond > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, RateLimit::Floor(options_.MinBytesPerSecond));
    // At least one second, because a time of 0 would switch the speed check off.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, options_.TimeoutSeconds)));
  }
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kReadPiece));
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, options_.Http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  // With MaxRedirects at 0 a redirect is not followed, and its own 3xx answer becomes the result.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, options_.MaxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, options_.MaxRedirects);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpConnection::OnHeaderLine);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpConnection::OnBodyPiece);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpConnection::OnTransferInfo);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  // libcurl calls OnTransferInfo only while NOPROGRESS is 0; without this the silence time-out
  // would not work.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
}

HttpResult HttpConnection::Perform() {
  const CURLcode code = Transfer();
  long status = 0;
  // A status of 0 means that no answer came, as after CheckConnection, and leaves head_ untouched.
  if (curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0)
    head_.StatusCode = status;
  // A handler's exception takes precedence over every other ending, and by now no libcurl call is
  // on the stack.
  if (handlerError_) std::rethrow_exception(handlerError_);
  HttpResult result;
  if (timedOut_) {
    result.error = ERROR_INTERNET_TIMEOUT;
    result.detail = QStringLiteral("No data for %1 s").arg(options_.TimeoutSeconds);
    result.ending = HttpResult::Ending::Failed;
  } else if (stopped_) {
    result.ending = HttpResult::Ending::Stopped;
  } else if (code != CURLE_OK) {
    result.error = WinInetCodeFromCurl(code);
    // The error buffer may stay empty on a failure; the general text of the code then stands in.
    result.detail = QString::fromUtf8(errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code));
    result.ending = HttpResult::Ending::Failed;
  } else {
    result.ending = HttpResult::Ending::Answered;
  }
  result.head = head_;
  return result;
}

HttpResult HttpConnection::CheckConnection(const QString& url) {
  // A Get that ended in an exception leaves its handler pointers set, so requests without handlers
  // clear them first.
  onHead_ = nullptr;
  onBody_ = nullptr;
  Prepare(url);
  curl_easy_setopt(easy_.get(), CURLOPT_CONNECT_ONLY, 1L);
  return Perform();
}

HttpResult HttpConnection::Head(const QString& url) {
  onHead_ = nullptr;
  onBody_ = nullptr;
  Prepare(url);
  curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
  CurlSlistPtr list(curl_slist_append(nullptr, kIdentityEncoding));
  if (!list) throw std::bad_alloc();
  // libcurl keeps only the pointer to a header list, so the list must live until Perform returns.
  curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, list.get());
  return Perform();
}

HttpResult HttpConnection::Get(const QString& url, const QStringList& headers, const HeadHandler& onHead,
                               const BodyHandler& onBody) {
  // These point at the caller's arguments and hold only for the duration of this call.
  onHead_ = &onHead;
  onBody_ = &onBody;
  Prepare(url);
  CurlSlistPtr list(curl_slist_append(nullptr, kIdentityEncoding));
  if (!list) throw std::bad_alloc();
  QStringList lines = headers;
  // An HTTP/1.0 answer closes its connection unless asked not to.
  if (options_.Http10) lines << QStringLiteral("Connection: keep-alive");
  for (const QString& line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line.toUtf8().constData());
    if (grown == nullptr) throw std::bad_alloc();
    // The append returns the head of the same list. Ownership is released first, since a plain
    // reset would free the very nodes that grown points to.
    list.release();
    list.reset(grown);
  }
  curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, list.get());
  const RateLimit::Member member;
  // The member lives on this stack frame, so the pointer is cleared both on return and on an
  // exception.
  rateMember_ = &member;
  appliedShare_ = -1;
  paceBytes_ = 0;
  paceStartMs_ = SteadyMs();
  HttpResult result;
  try {
    result = Perform();
  } catch (...) {
    rateMember_ = nullptr;
    throw;
  }
  rateMember_ = nullptr;
  // An empty body never reaches OnBodyPiece: show the headers now.
  if (result.Answered() && !headDelivered_ && !DeliverHead()) result.ending = HttpResult::Ending::Stopped;
  onHead_ = nullptr;
  onBody_ = nullptr;
  return result;
}

bool HttpConnection::DeliverHead() {
  headDelivered_ = true;
  if (onHead_ == nullptr || !*onHead_) return true;
  return (*onHead_)(head_);
}

std::size_t HttpConnection::OnHeaderLine(char* data, std::size_t size, std::size_t count, void* self) {
  auto* c = static_cast<HttpConnection*>(self);
  const std::size_t length = size * count;
  c->lastActivityMs_ = SteadyMs();
  const QByteArray line = QByteArray(data, static_cast<qsizetype>(length)).trimmed();
  if (line.startsWith("HTTP/")) {
    // A new answer (after a redirect or a 100 Continue): forget the earlier one.
    c->head_ = HttpResponseHead();
    const QList<QByteArray> words = line.split(' ');
    if (words.size() > 1) c->head_.StatusCode = words[1].toLong();
    return length;
  }
  const qsizetype colon = line.indexOf(':');
  // Skips the blank line that ends the headers and a line without a name.
  if (colon <= 0) return length;
  const QByteArray name = line.left(colon).trimmed().toLower();
  const QByteArray value = line.mid(colon + 1).trimmed();
  if (name == "content-length") {
    bool ok = false;
    const qint64 parsed = value.toLongLong(&ok);
    // A length that is negative or not a number counts as unknown.
    c->head_.ContentLength = ok && parsed >= 0 ? parsed : -1;
  } else if (name == "content-range") {
    c->head_.ContentRange = QString::fromLatin1(value);
  } else if (name == "etag") {
    c->head_.ETag = QString::fromLatin1(value);
  } else if (name == "last-modified") {
    c->head_.LastModified = QString::fromLatin1(value);
  } else if (name == "content-encoding") {
    c->head_.ContentEncoding = QString::fromLatin1(value);
  }
  return length;
}

// Exceptions must not pass through libcurl's C code, so they are stored for Perform. Returning
// CURL_WRITEFUNC_ERROR ends the transfer, and stopped_ marks that as the caller's wish rather than
// a failure.
std::size_t HttpConnection::OnBodyPiece(char* data, std::size_t size, std::size_t count, void* self) {
  auto* c = static_cast<HttpConnection*>(self);
  const std::size_t length = size * count;
  c->lastActivityMs_ = SteadyMs();
  try {
    if (!c->headDelivered_ && !c->DeliverHead()) {
      c->stopped_ = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (c->onBody_ != nullptr && *c->onBody_ && !(*c->onBody_)(data, length)) {
      c->stopped_ = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (!c->Pace(length)) {
      c->stopped_ = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    c->handlerError_ = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

bool HttpConnection::Pace(std::size_t bytes) {
  if (rateMember_ == nullptr) return true;
  // This libcurl reads on while the socket has data before it looks at its
  // own receive-speed limit, so a fast server's answer of a few hundred KiB
  // arrives whole before the limit starts: the connection keeps to its share
  // here instead, after every piece, sleeping until its bytes are due.
  paceBytes_ += static_cast<qint64>(bytes);
  for (int slice = 0;; ++slice) {
    const qint64 share = rateMember_->Share();
    const qint64 now = SteadyMs();
    if (share != appliedShare_) {
      // A new share counts from now; what came before it is settled.
      appliedShare_ = share;
      paceStartMs_ = now;
      // On the first pass the current piece still counts against the new share. When the share
      // changes during the wait, the count restarts at 0, so the piece is due now and the wait
      // ends.
      paceBytes_ = slice == 0 ? static_cast<qint64>(bytes) : 0;
    }
    if (share <= 0) return true;
    // At a share of 65536 bytes per second, 16384 bytes are due 250 ms after the start.
    const qint64 dueMs = paceStartMs_ + paceBytes_ * 1000 / share;
    // A connection that fell behind (a slow server) may catch up by at most
    // a second's worth, never by a burst.
    if (dueMs < now - 1000) {
      // One share spread over the past 1000 ms is due exactly now, so the next piece is timed from
      // this moment.
      paceStartMs_ = now - 1000;
      paceBytes_ = share;
    }
    if (dueMs <= now) break;
    // Sleeps at most 50 ms at a time, so a wait of 120 ms takes steps of 50, 50 and 20, each
    // followed by a KeepGoing check and a fresh look at the share.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(dueMs - now, 50)));
    if (options_.KeepGoing && !options_.KeepGoing()) return false;
  }
  // The wait was this side's own, not the server's silence.
  lastActivityMs_ = SteadyMs();
  return true;
}

// libcurl calls this at least once a second, also while no data flows.
int HttpConnection::OnTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* c = static_cast<HttpConnection*>(self);
  // Prepare starts this clock, and header lines, body pieces and the end of a pacing wait restart
  // it. With 30 seconds, the request ends once more than 30000 ms have passed; the non-zero return
  // aborts it.
  if (SteadyMs() - c->lastActivityMs_ > qint64(c->options_.TimeoutSeconds) * 1000) {
    c->timedOut_ = true;
    return 1;
  }
  try {
    if (c->options_.KeepGoing && !c->options_.KeepGoing()) {
      c->stopped_ = true;
      return 1;
    }
  } catch (...) {
    c->handlerError_ = std::current_exception();
    return 1;
  }
  return 0;
}

} // namespace solvane
