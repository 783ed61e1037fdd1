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

// The archive of the animation video: every plan fetches it beside the
// modules, and the lists name it so.
inline constexpr char kAnimationArchiveName[] = "brain.wmv.7z";

// One worker's lists of files. The installer keeps them for the whole run, so
// they exist whether or not their worker does; the worker works on them.
struct FileQueues {
  TFiles ToDo;       // still to do, in order; the head is in work
  TFiles Completed;  // done in this run, in order of completion
  TFiles Failed;     // given up on in this run; a later run tries them again

  void clear() {
    ToDo.clear();
    Completed.clear();
    Failed.clear();
  }
};

} // namespace solvane
