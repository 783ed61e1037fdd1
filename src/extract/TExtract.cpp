#include "extract/TExtract.h"

#include "extract/SevenZipReader.h"
#include "util/AppError.h"

#include <QFile>

namespace solvane {

void TExtract::Start(QObject* endsOn, std::function<void()> ended) {
  thread_.start([this] { Execute(); }, endsOn, std::move(ended));
}

void TExtract::Execute() {
  try {
    SevenZipReader reader;
    reader.SetLimits(Limits);
    reader.Open(ZipFile);
    if (BeforeWrite) BeforeWrite(reader.ItemPaths());
    reader.ExtractAll(Dest);
    reader.Close();
  } catch (const std::exception& e) {
    Failed = true;
    ErrorMessage = ExceptionMessage(e);
    ErrorClass = ExceptionClassName(e);
  } catch (...) {
    Failed = true;
    ErrorMessage = QStringLiteral("unknown error");
    ErrorClass = QStringLiteral("unknown");
  }
  QFile::remove(ZipFile);
}

} // namespace solvane
