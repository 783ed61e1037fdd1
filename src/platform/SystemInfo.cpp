/*
 * Turns system facts passed in as arguments into language codes, names, release numbers and byte
 * counts. Nothing here queries the running system, so the results depend on the arguments alone.
 */
#include "platform/SystemInfo.h"

#include <QList>

#include <algorithm>
#include <limits>

namespace solvane {

QString LanguageCodeFor(QLocale::Language Language) {
  switch (Language) {
  case QLocale::German: return QStringLiteral("DE");
  case QLocale::Spanish: return QStringLiteral("ES");
  case QLocale::French: return QStringLiteral("FR");
  case QLocale::Italian: return QStringLiteral("IT");
  case QLocale::Dutch: return QStringLiteral("NL");
  case QLocale::Portuguese: return QStringLiteral("PT");
  default: return QStringLiteral("EN");
  }
}

QString LanguageNameFor(QLocale::Language Language, QLocale::Territory Territory) {
  const QString language = QLocale::languageToString(Language);
  if (Territory == QLocale::AnyTerritory) return language;
  return language + QStringLiteral(" (") + QLocale::territoryToString(Territory) + u')';
}

int WindowsVersionFromInfo(WindowsPlatform Platform, std::uint32_t Major, std::uint32_t Minor,
                           const QString& CsdVersion) {
  if (Platform == WindowsPlatform::Windows9x && Major == 4) {
    if (Minor == 0) return 1;
    // The letter is the second character of " A", after the blank; the size test must come first,
    // as at(1) needs two characters.
    if (Minor == 10) return CsdVersion.size() >= 2 && CsdVersion.at(1) == u'A' ? 3 : 2;
    if (Minor == 90) return 4;
    return 0;
  }
  if (Platform == WindowsPlatform::NT) {
    // Takes in the older NT releases too, such as 3.51.
    if (Major <= 4) return 5;
    if (Major == 5 && Minor == 0) return 6;
    if (Major == 5 && Minor == 1) return 7;
    if (Major == 6 && Minor == 0) return 8;
    if (Major == 6 && Minor == 1) return 9;
    if (Major == 6 && Minor == 2) return 10;
  }
  // Newer releases also end here, such as 6.3 and 10.0.
  return 0;
}

std::uint32_t ResidentBytesFromStatm(const QByteArray& Statm, std::int64_t PageSize) {
  const QList<QByteArray> fields = Statm.simplified().split(' ');
  if (fields.size() < 2 || PageSize <= 0) return 0;
  bool ok = false;
  const qulonglong pages = fields.at(1).toULongLong(&ok);
  if (!ok) return 0;
  constexpr std::uint64_t Max = std::numeric_limits<std::uint32_t>::max();
  const auto pageSize = static_cast<std::uint64_t>(PageSize);
  // Dividing first avoids an overflow in the product. With pages of 4096 bytes the limit is
  // 1048575 pages; one more would be 4 GiB and is saturated.
  if (pages > Max / pageSize) return std::uint32_t(Max);
  return std::uint32_t(std::min<std::uint64_t>(pages * pageSize, Max));
}

} // namespace solvane
