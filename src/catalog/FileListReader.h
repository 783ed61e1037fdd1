#pragma once

#include "catalog/TSAXParser.h"

#include <QString>

#include <functional>

namespace solvane {

// The values of one entry of a per-module file list. They carry over from
// entry to entry (and from list to list): an entry that lacks an element
// keeps the previous entry's value for it.
struct FileListValues {
  QString url;    // lower-cased (ASCII), as written otherwise
  qint64 size = 0;
  QString format; // upper-cased (ASCII)
  QString MD5;    // as written
  QString SHA256; // as written: digest of the archive at url (signed lists)

  // FileName of the queued entry: url with every "\" turned into "/".
  QString FileName() const;
  // The installed file relative to the target folder: url without any ".7z",
  // with "/" between its parts.
  QString InstalledPath() const;
};

// Scans a file list with `parser`, reading the start tags url, size, format,
// MD5 and SHA256 (exact names) into `values` and calling `onEntry` at every end tag
// "file". A size that passes IsNumeric is read as a 64-bit number and added to
// `total`; others leave the previous size. Stops at the end of the text or
// when `stop` returns true (checked before every part). Throws ConvertError
// for a size that passes IsNumeric but is no integer, does not fit 64 bits or
// makes the total overflow, and CutDocumentError for a list that ends inside
// an element; the entries before the cut have been handed to `onEntry` then.
void ScanFileList(TSAXParser& parser, FileListValues& values, qint64& total, const std::function<bool()>& stop,
                  const std::function<void(const FileListValues&)>& onEntry);

} // namespace solvane
