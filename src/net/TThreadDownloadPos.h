#pragma once

#include "net/HttpConnection.h"
#include "net/HttpUrl.h"
#include "net/RangeWriter.h"
#include "util/Worker.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace solvane {

// The version (ETag, else Last-Modified) of a file whose parts started before
// any answer named one: the first answer that names one sets it, and an
// answer that names another belongs to a changed file. Shared by the parts
// of one transfer. Any thread.
class LearnedValidator {
public:
  // True when `validator` is the file's version: the first one offered, or
  // that one again.
  bool Agree(const QString& validator);
  // Empty while no answer has named one.
  QString Value() const;

private:
  mutable std::mutex mutex_;
  QString value_;
};

// One part (byte range) of a segmented download, fetched on a Worker of its
// own into its own part file. The component fills the plain fields before Start
// and then talks to the thread only through the atomics and the range calls
// below: it reads the progress fields on every monitor pass, writes
// FBaixando, and may cut the segment (ShrinkTo).
class TThreadDownloadPos {
public:
  // The one state of the thread. The states from Complete on are ends: the
  // thread is done with its range and about to finish.
  enum class State : std::uint8_t {
    Created,       // not started
    Fetching,      // a cycle of attempts runs
    CycleEnded,    // the server ended an answer early; a new cycle follows at once
    Waiting,       // waiting between two failed attempts
    Complete,      // the part file holds the whole segment
    Stopped,       // the part is no longer wanted
    StoppedEarly,  // terminated before its first attempt
    GaveUp,        // FNumAutoRecon attempts in a row brought no byte
    NotFound,      // the server answered 404 or 410
    RangeIgnored,  // the server sent the whole file to a ranged request
    Changed,       // an answer belongs to another version of the file than the probe's
    WriteFailed,   // the part file could not be written (WriteFailure says why)
  };

  // Set before Start, read only by the thread afterwards.
  QString FileName;         // the part file
  qint64 StartWebByte = 0;  // offset of the segment in the remote file
  qint64 TotalFile = 0;     // length of the segment when the thread starts (see ShrinkTo)
  HttpUrl Address;          // host, port and resource of the remote file
  qint64 FileSize = 0;      // size of the whole remote file, from the probe
  QString Validator;        // the probe's; sent as If-Range when not empty
  bool SinglePart = false;  // the only part of its file: a 200 answer is accepted
  bool FAutoRecon = false;  // wait between failed attempts
  int FTempoAutoRecon = 75; // that wait in ticks of 200 ms
  int FNumAutoRecon = 5;    // failed attempts in a row before the part gives up
  int StartDelayMs = 0;     // spreads the first connections of a multi-part file
  // A range that may be cut is asked for in pieces of about this many
  // seconds at the connection's pace, at least MinPieceBytes (see PieceBytes).
  double PieceSeconds = 4.0;
  qint64 MinPieceBytes = 2 << 20;
  int TimeoutSeconds = 30;
  long MinBytesPerSecond = 0;  // a slower attempt fails (see HttpOptions)
  std::function<void()> OnFinished;  // called on the thread as its last act
  // Requests the parts of the file may still send, shared by them; a part
  // that finds none left gives up. Null: no bound.
  std::shared_ptr<std::atomic<qint64>> RequestBudget;
  // Without a Validator: the version the parts of the file learn from their
  // answers (see LearnedValidator). Null: the part takes the first one its
  // own answers name.
  std::shared_ptr<LearnedValidator> Learned;
  // The connection to fetch with; taken from the ConnectionPool when none is
  // given, and given back when the thread ends after a whole answer.
  std::unique_ptr<HttpConnection> Connection;

  // Shared with the monitor.
  std::atomic<bool> FErro{false};              // the current attempt failed
  std::atomic<qint64> StartFileByte{0};        // part file length when the attempt began
  std::atomic<qint64> FBytesRecebidos{0};      // bytes of the segment in the part file
  std::atomic<bool> FBaixando{true};           // the part is still wanted
  std::atomic<int> iNumAutoRecon{0};           // attempt number within the current run of failures
  std::atomic<int> iTempoAutoRecon{0};         // ticks left in the current wait
  std::atomic<State> state{State::Created};
  std::atomic<int> LastError{0};               // WinInet code of the last failed attempt
  // Why the part file could not be written; read once the thread ended WriteFailed.
  QString WriteFailure;

  TThreadDownloadPos() = default;
  bool tryReconnect() const { return state == State::Waiting; }

  // The segment's length now, and the bytes of it received so far (those
  // still buffered included).
  qint64 Length() const;
  qint64 Received() const;
  // How far into the segment the running request asks.
  qint64 Asked() const;
  // Gives up the end of the segment so that another connection can fetch it:
  // the segment becomes `length` bytes long, or as long as what it has
  // received when that is more, and with `keepRequest` at least as long as
  // the running request asks for, so that nothing the server already sends
  // is thrown away. Returns the new length. The thread never writes past it,
  // and ends Complete once it holds that many bytes.
  qint64 ShrinkTo(qint64 length, bool keepRequest = false);
  // Makes the running request look at once whether it should go on (after a
  // cut or a stop), instead of when the server next sends.
  void Wake();

  // Asks the thread to end and waits for it.
  ~TThreadDownloadPos();
  TThreadDownloadPos(const TThreadDownloadPos&) = delete;
  TThreadDownloadPos& operator=(const TThreadDownloadPos&) = delete;

  void Start();
  bool Finished() const { return finished_; }

private:
  enum class Attempt { Complete, Piece, Progressed, Failed, NotFound, RangeIgnored, Changed, Stopped, OverBudget, WriteFailed };

  void Execute();
  State RunCycles();
  Attempt TryOnce();
  // Sends the ranged GET for the bytes after `onDisk` up to `asked`;
  // nullopt when the file's request budget is spent.
  std::optional<HttpResult> Request(qint64 onDisk, qint64 asked, std::optional<Attempt>& refused);
  // Takes the answer's head, or sets why it is refused and returns false.
  bool AcceptHead(const HttpResponseHead& head, qint64 offset, std::optional<Attempt>& refused);
  // How an attempt that asked up to `asked` and took `seconds` ended.
  Attempt Judge(const HttpResult& answer, qint64 onDisk, qint64 asked, double seconds,
                const std::optional<Attempt>& refused);
  void WaitToReconnect();
  bool SleepWhileWanted(int milliseconds);
  bool Wanted() const { return FBaixando && !terminated_; }

  // How much the next piece of a range that may be cut asks for.
  qint64 PieceBytes() const;

  // The segment: its length, what of it was received, the part file.
  RangeWriter writer_{FBytesRecebidos};
  double piecePace_ = 0; // bytes per second of the last whole piece; the thread only
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  Worker thread_;  // last: joined before the rest goes
};

} // namespace solvane
