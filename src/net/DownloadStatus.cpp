/*
 * Maps a status kind to its fixed code, a code with a number, the WinInet text or the stored
 * message.
 */
#include "net/DownloadStatus.h"

#include "net/WinInetError.h"

namespace solvane {

QString DownloadStatus::Text() const {
  switch (kind) {
  case Kind::Concluded: return QStringLiteral("01");
  case Kind::ConcludedAfterStop: return QStringLiteral("02");
  case Kind::CheckingSize: return QStringLiteral("03");
  case Kind::Paused: return QStringLiteral("04");
  case Kind::ReconnectLimit: return QStringLiteral("05");
  case Kind::Starting: return QStringLiteral("06");
  case Kind::Resuming: return QStringLiteral("07");
  // Seconds are appended unpadded: Waiting(12) gives "08:12".
  case Kind::WaitingToReconnect: return QStringLiteral("08:") + QString::number(value);
  case Kind::InternetError: return WinInetStatusText(value);
  case Kind::Message: return message;
  }
  // Reached only when kind holds no named enumerator.
  return message;
}

} // namespace solvane
