#pragma once

#include "net/HttpConnection.h"
#include "net/PartFile.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace solvane {

// One range of a segmented download as its answers arrive: the range's
// length, which another connection may shorten at any time (ShrinkTo), what
// of it was received, and how far the running request asks. The fetching
// thread writes each answer through it into the part file, never past the
// range's length, and publishes the bytes that reached the file in `stored`.
//
// Length, Received, Asked, ShrinkTo and Wake may be called from any thread;
// the rest only from the fetching thread, or before it starts.
class RangeWriter {
public:
  explicit RangeWriter(std::atomic<qint64>& stored) : stored_(stored) {}
  RangeWriter(const RangeWriter&) = delete;
  RangeWriter& operator=(const RangeWriter&) = delete;

  // The range is `length` bytes long and `received` of them are held.
  void Reset(qint64 length, qint64 received);

  qint64 Length() const;
  qint64 Received() const;  // buffered bytes included
  qint64 Asked() const;
  // See TThreadDownloadPos::ShrinkTo.
  qint64 ShrinkTo(qint64 length, bool keepRequest);
  // Makes the running request look at once whether it should go on.
  void Wake();
  bool Done() const { return Received() >= Length(); }

  // Begins an attempt on the part file: one longer than the range is left
  // from a different remote file and starts again empty. Returns what the
  // file holds, where the attempt begins.
  qint64 Begin(const QString& fileName);
  // The running request asks for up to `bytes` after what the part file
  // holds, within the range; returns how far into the range it asks.
  qint64 Ask(qint64 bytes);
  // Writes an accepted answer from the part file's end or, `fromStart`, over
  // the file from its first byte (only the bytes beyond its old length count
  // as new).
  void Accept(bool fromStart);
  // Writes what of `data` fits in the range; false when the answer should
  // end here: the range is complete and the answer goes past it (a 200, or a
  // range cut since the request). An answer that ends with the range is read
  // to its end, which keeps its connection open for the next request.
  bool Write(const char* data, std::size_t size);
  // Publishes the bytes in the part file, never less than the attempt began
  // with. Buffered bytes are written first once they have waited a while
  // (on a slow link they would wait for long), or all of them with `always`.
  void Store(bool always);
  // The range was cut below what the running request asks for and holds all
  // of its bytes: the request ends here.
  bool CutAndDone() const;
  // The last write filled the range.
  bool Completed() const { return completed_; }
  // Ends the attempt: the part file is closed.
  void Close() { file_.reset(); }

  // While it lives, ShrinkTo and Wake wake `connection`'s running request,
  // also when the request throws.
  class Requesting {
  public:
    Requesting(RangeWriter& writer, HttpConnection* connection);
    ~Requesting();
    Requesting(const Requesting&) = delete;
    Requesting& operator=(const Requesting&) = delete;

  private:
    RangeWriter& writer_;
  };

private:
  std::atomic<qint64>& stored_;
  mutable std::mutex mutex_;
  qint64 length_ = 0;                     // guarded by mutex_
  qint64 received_ = 0;                   // guarded by mutex_
  qint64 asked_ = 0;                      // guarded by mutex_: the range's bytes the running request asks for, up to where
  HttpConnection* requesting_ = nullptr;  // guarded by mutex_: the connection while a request runs
  // The running attempt's, the fetching thread's alone.
  QString fileName_;
  std::optional<PartFile> file_;
  qint64 held_ = 0;  // what the part file held when the attempt began
  bool completed_ = false;
  std::chrono::steady_clock::time_point lastFlush_;
};

} // namespace solvane
