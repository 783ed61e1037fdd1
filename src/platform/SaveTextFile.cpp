/*
 * Writes a text file only after checking that no other program holds it; the UTF-8 form just fixes
 * the encoding.
 */
#include "platform/SaveTextFile.h"

#include "platform/FileLock.h"

namespace solvane {

bool SaveTextFile(const QString& Path, const QString& Text, TextEncoding Encoding) {
  if (IsFileInUse(Path)) return false;
  WriteTextFile(Path, Text, Encoding);
  return true;
}

bool SaveTextFileUTF8(const QString& Path, const QString& Text) {
  return SaveTextFile(Path, Text, TextEncoding::Utf8);
}

} // namespace solvane
