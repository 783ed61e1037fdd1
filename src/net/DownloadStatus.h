#pragma once

#include <QString>

#include <cstdint>

namespace solvane {

// A status report of a transfer. Text() writes the text the log and the
// monitor know it by; handlers that only want that text may take a QString.
struct DownloadStatus {
  enum class Kind : std::uint8_t {
    Concluded,           // "01": concluded while still wanted
    ConcludedAfterStop,  // "02": concluded although stopped meanwhile
    CheckingSize,        // "03": the size probe begins
    Paused,              // "04": stopped short of the size
    ReconnectLimit,      // "05": the worker gave up on a file after its retries
    Starting,            // "06": no connectivity yet, or the parts start with nothing on disk
    Resuming,            // "07": the parts start and the part files already hold bytes
    WaitingToReconnect,  // "08:" + seconds left
    InternetError,       // "<<< code - message >>>" of a WinInet code
    Message,             // an exception's message, as it is
  };

  Kind kind = Kind::Message;
  int value = 0;    // seconds of WaitingToReconnect, code of InternetError
  QString message;  // of Message

  static DownloadStatus Of(Kind kind) { return {kind, 0, {}}; }
  static DownloadStatus Waiting(int seconds) { return {Kind::WaitingToReconnect, seconds, {}}; }
  static DownloadStatus Error(int winInetCode) { return {Kind::InternetError, winInetCode, {}}; }
  static DownloadStatus Text(const QString& message) { return {Kind::Message, 0, message}; }

  QString Text() const;
  operator QString() const { return Text(); }  // NOLINT: the text is what most handlers want
  bool operator==(const DownloadStatus& other) const = default;
};

} // namespace solvane
