#pragma once

#include <QList>
#include <QString>

namespace solvane {

// One file of a download or extraction list. FileName is relative to the
// server's base address and to the target folder, with forward slashes; MD5 is
// the expected digest in 32 upper-case hex digits, or empty.
struct TFile {
  QString FileName;
  QString MD5;
  qint64 size = 0;

  friend bool operator==(const TFile&, const TFile&) = default;
};

using TFiles = QList<TFile>;

} // namespace solvane
