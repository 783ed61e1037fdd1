#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>

#include "util/FileUtil.h"

namespace solvane {

// A part file of a segmented download, open for writing at a position. The
// descriptor is closed with the object. Failures throw AppError.
class PartFile {
public:
  // Opens the file for writing, creating it when it does not exist.
  explicit PartFile(const QString& path);
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Cuts the file to `length` bytes and moves the write position there.
  void Truncate(qint64 length);
  void Seek(qint64 offset) { position_ = offset; }
  // Writes all bytes at the write position and moves it on.
  void Write(const char* data, std::size_t size);

private:
  QString path_;
  int fd_ = -1;
  qint64 position_ = 0;
};

// Joins part files into `target` in their order: the later parts are appended
// to the first by the kernel (copy_file_range, no copy through user space) and
// deleted, then the first is renamed to the target, replacing an existing
// file. The target therefore appears only complete. Throws AppError.
void JoinPartFiles(const QStringList& parts, const QString& target);

} // namespace solvane
