#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cstdint>

namespace solvane {

// "DE", "ES", "FR", "IT", "NL" or "PT" for those languages, else "EN".
QString LanguageCodeFor(QLocale::Language Language);

// The code of the user's locale (QLocale::system()).
QString GetSystemLanguageCode();

// The English name of a language, with its territory when known:
// "German (Germany)", "Portuguese (Brazil)", "English".
QString LanguageNameFor(QLocale::Language Language, QLocale::Territory Territory);

// The name of the system locale's language.
QString GetSystemLanguageName();

// Windows platform identifiers as the version information reports them.
enum class WindowsPlatform { Win32s = 0, Windows9x = 1, NT = 2 };

// The release classification: 1 Windows 95, 2 Windows 98, 3 Windows 98 SE,
// 4 Windows Me, 5 NT 4, 6 Windows 2000, 7 XP, 8 Vista, 9 Windows 7,
// 10 Windows 8, 0 anything else. CsdVersion is the service-pack text
// (" A" marks Windows 98 SE).
int WindowsVersionFromInfo(WindowsPlatform Platform, std::uint32_t Major, std::uint32_t Minor,
                           const QString& CsdVersion);

// The running Windows release by WindowsVersionFromInfo; 0 on other systems.
int GetWindowsVersion();

// Whether the product's Windows runtime package must be installed for its
// voices to work; false where that package does not exist (Linux).
bool WindowsRuntimeNeeded();

// Resident bytes from the text of /proc/<pid>/statm (its second field counts
// pages), saturated at 4 GiB - 1; 0 when the text cannot be read.
std::uint32_t ResidentBytesFromStatm(const QByteArray& Statm, std::int64_t PageSize);

// The process's working set (resident size) in bytes, 0 when unknown.
std::uint32_t GetWorkingSetSize();

// Returns freed heap memory to the operating system.
void TrimWorkingSet();

} // namespace solvane
