#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace solvane {

// One file of a download or extraction list. FileName is relative to the
// server's base address and to the target folder, with forward slashes; MD5 is
// the expected digest in 32 upper-case hex digits, or empty. SHA256 is the
// digest of the file as fetched (the archive), from the signed catalogue or
// file list, or empty when the channel carries none.
struct TFile {
  TFile() = default;
  TFile(QString fileName, QString md5, qint64 bytes, QString sha256 = {})
      : FileName(std::move(fileName)), MD5(std::move(md5)), size(bytes), SHA256(std::move(sha256)) {}

  QString FileName;
  QString MD5;
  qint64 size = 0;
  QString SHA256;

  friend bool operator==(const TFile&, const TFile&) = default;
};

using TFiles = QList<TFile>;

} // namespace solvane
