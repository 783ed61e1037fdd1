// Any bytes as a 7z archive: listed, then unpacked into an empty folder on a
// file system that claims 64 MiB free, so an archive announcing more is
// refused before anything is written.
#include "FuzzSupport.h"

#include "extract/SevenZipReader.h"

#include <QDir>
#include <QStringList>

#include <exception>

using namespace solvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString archive = fuzz::ScratchDir() + QStringLiteral("input.7z");
  fuzz::WriteFile(archive, fuzz::Bytes(data, size));
  const QString folder = fuzz::FreshFolder(QStringLiteral("out"));

  SevenZipReader reader([](const QString&) { return qint64(64) << 20; });
  try {
    reader.Open(archive);
    reader.ExtractAll(folder);
  } catch (const std::exception&) {
  }
  reader.Close();
  // Nothing may land beside the folder: the scratch folder holds only the
  // archive and the folder it was unpacked into.
  const QStringList beside = QDir(fuzz::ScratchDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  if (beside != QStringList({QStringLiteral("input.7z"), QStringLiteral("out")})) __builtin_trap();
  return 0;
}
