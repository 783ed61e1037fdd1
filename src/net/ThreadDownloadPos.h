#pragma once

#include "net/HttpUrl.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace solvane {

// One part (byte range) of a segmented download, fetched on its own thread
// into its own part file. The component fills the plain fields before Start
// and then talks to the thread only through the atomics: it reads the
// progress fields on every monitor pass and writes FBaixando and done.
class TThreadDownloadPos {
public:
  // How the thread's work ended; Running until it has.
  enum class Outcome : std::uint8_t {
    Running,
    Complete,      // the part file holds the whole segment
    Stopped,       // the part is no longer wanted
    GaveUp,        // FNumAutoRecon attempts in a row brought no byte
    NotFound,      // the server answered 404 or 410
    RangeIgnored,  // the server sent the whole file to a ranged request
    Changed,       // an answer belongs to another version of the file than the probe's
  };

  // `done` values; see the state table in MHttpGetResume.h.
  static constexpr std::uint8_t kCreated = 0, kCycle = 1, kCycleEnded = 2, kSegmentComplete = 3,
                                kTerminatedEarly = 4, kNoted = 100;

  // Set before Start, read only by the thread afterwards.
  QString FileName;         // the part file
  int index = 0;            // part number
  qint64 StartWebByte = 0;  // offset of the segment in the remote file
  qint64 TotalFile = 0;     // length of the segment
  HttpUrl Address;          // host, port and resource of the remote file
  qint64 FileSize = 0;      // size of the whole remote file, from the probe
  QString Validator;        // the probe's; sent as If-Range when not empty
  bool SinglePart = false;  // the only part of its file: a 200 answer is accepted
  bool FAutoRecon = false;  // wait between failed attempts
  int FTempoAutoRecon = 75; // that wait in ticks of 200 ms
  int FNumAutoRecon = 5;    // failed attempts in a row before the part gives up
  int StartDelayMs = 0;     // spreads the first connections of a multi-part file
  int TimeoutSeconds = 30;
  long MinBytesPerSecond = 0;  // a slower attempt fails (see HttpOptions)
  std::function<void()> OnFinished;  // called on the thread as its last act

  // Shared with the monitor.
  std::atomic<bool> FErro{false};              // the current attempt failed
  std::atomic<qint64> StartFileByte{0};        // part file length when the attempt began
  std::atomic<qint64> FBytesRecebidos{0};      // bytes of the segment in the part file
  std::atomic<bool> tryReconnect{false};       // waiting between two attempts
  std::atomic<bool> FBaixando{true};           // the part is still wanted
  std::atomic<int> iNumAutoRecon{0};           // attempt number within the current run of failures
  std::atomic<int> iTempoAutoRecon{0};         // ticks left in the current wait
  std::atomic<std::uint8_t> done{kCreated};
  std::atomic<Outcome> outcome{Outcome::Running};
  std::atomic<int> LastError{0};               // WinInet code of the last failed attempt

  TThreadDownloadPos() = default;
  // Asks the thread to end and waits for it.
  ~TThreadDownloadPos();
  TThreadDownloadPos(const TThreadDownloadPos&) = delete;
  TThreadDownloadPos& operator=(const TThreadDownloadPos&) = delete;

  void Start();
  void Terminate() { terminated_ = true; }
  bool Finished() const { return finished_; }

private:
  enum class Attempt { Complete, Progressed, Failed, NotFound, RangeIgnored, Changed, Stopped };

  void Execute();
  Attempt TryOnce();
  void WaitToReconnect();
  bool SleepWhileWanted(int milliseconds);
  bool Wanted() const { return FBaixando && !terminated_; }

  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

} // namespace solvane
