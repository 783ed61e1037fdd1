#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

#include "util/AppError.h"
#include "util/FileUtil.h"

namespace solvane {

// A local file of a download (a part file, the record, the join file or the
// target) could not be opened, read or written: a full drive, a drive gone
// read-only, an I/O error. `error` is the errno value.
class WriteError : public AppError {
public:
  WriteError(const QString& message, int error) : AppError(message), error(error) {}
  int error = 0;
};

// A part file of a segmented download, open for writing at a position.
// Writes are gathered into one buffer of kBufferSize bytes (a fast link then
// costs one write call per buffer, not one per network read) and reach the
// file when it is full or on Flush; bytes still in the buffer when the object
// goes away are dropped (they were never reported as stored). The descriptor is
// closed with the object. Failures throw AppError.
class PartFile {
public:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  // Opens the file for writing, creating it when it does not exist.
  explicit PartFile(const QString& path);
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Cuts the file to `length` bytes and moves the write position there
  // (anything buffered is dropped).
  void Truncate(qint64 length);
  void Seek(qint64 offset);
  // Adds bytes at the write position; they reach the file when the buffer
  // fills or on Flush.
  void Write(const char* data, std::size_t size);
  void Flush();
  // Offset up to which the bytes have reached the file.
  qint64 Stored() const { return position_; }
  std::size_t Buffered() const { return buffer_.size(); }

private:
  void WriteThrough(const char* data, std::size_t size);

  QString path_;
  int fd_ = -1;
  qint64 position_ = 0;  // file offset of the first buffered byte
  std::vector<char> buffer_;
};

// The file that the ranges of a segmented download are copied into at their
// offsets as each completes, while the others are still being fetched, so
// that little is left to copy when the last byte arrives. The part files stay
// as they are until the whole file is in place: a kill at any moment leaves
// them to resume from, and this file only ever becomes the target complete.
class JoinFile {
public:
  // Creates (or empties) the file beside the target. Throws AppError.
  explicit JoinFile(const QString& target);
  ~JoinFile();
  JoinFile(const JoinFile&) = delete;
  JoinFile& operator=(const JoinFile&) = delete;

  static QString NameFor(const QString& target) { return target + QStringLiteral(".join"); }

  // Copies all of `part` to `offset` (by the kernel where it can). Throws
  // AppError.
  void CopyIn(const QString& part, qint64 offset);
  // Closes the file and renames it to the target, replacing an existing
  // file. Throws AppError.
  void RenameTo(const QString& target);

private:
  QString path_;
  int fd_ = -1;
};

// Joins part files into `target` in their order: they are copied one after the
// other into the join file (by the kernel where it can), which is then renamed
// to the target, replacing an existing file; a single part file is renamed
// itself. The part files stay (the caller removes them once the target is in
// place) and the target appears only complete. Throws AppError.
void JoinPartFiles(const QStringList& parts, const QString& target);

} // namespace solvane
