/*
 * Checks the language, Windows version and memory queries. Most tests feed tables of inputs to
 * functions that depend on nothing but their arguments, so results for other systems can be
 * checked here. The calls that ask the running system get looser checks, apart from the Windows
 * version, which is 0.
 */
#include "platform/SystemInfo.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <vector>

namespace solvane {
namespace {

TEST(LanguageCodeFor, SixLanguagesHaveCodesAllOthersAreEnglish) {
  // Related languages do not borrow a code: Catalan does not become Spanish, nor Low German
  // German. Both get the English fallback, as do the C locale and the wildcard.
  const struct {
    QLocale::Language language;
    const char* code;
  } cases[] = {
      {QLocale::German, "DE"},   {QLocale::Spanish, "ES"},  {QLocale::French, "FR"},
      {QLocale::Italian, "IT"},  {QLocale::Dutch, "NL"},    {QLocale::Portuguese, "PT"},
      {QLocale::English, "EN"},  {QLocale::Japanese, "EN"}, {QLocale::Catalan, "EN"},
      {QLocale::LowGerman, "EN"}, {QLocale::C, "EN"},       {QLocale::AnyLanguage, "EN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QLocale::languageToString(c.language).toStdString());
    EXPECT_EQ(LanguageCodeFor(c.language), c.code);
  }
  // Regional variants share their language's code.
  EXPECT_EQ(LanguageCodeFor(QLocale("pt_BR").language()), "PT");
  EXPECT_EQ(LanguageCodeFor(QLocale("de_CH").language()), "DE");
}

TEST(LanguageNameFor, NamesTheLanguageAndItsTerritoryInEnglish) {
  EXPECT_EQ(LanguageNameFor(QLocale::Portuguese, QLocale::Brazil), "Portuguese (Brazil)");
  EXPECT_EQ(LanguageNameFor(QLocale::German, QLocale::Germany), "German (Germany)");
  // Without a territory the parentheses are left out as well.
  EXPECT_EQ(LanguageNameFor(QLocale::English, QLocale::AnyTerritory), "English");
  // The name depends on the machine's locale, so the test can only ask that there is one.
  EXPECT_FALSE(GetSystemLanguageName().isEmpty());
}

TEST(WindowsVersionFromInfo, ClassifiesEveryRelease) {
  using P = WindowsPlatform;
  // Minor numbers must match exactly, so 4.3 gives 0, the result for an unknown version. For 4.10
  // the second character of the service text decides: " A" and "AA" give 3, while "A", which is
  // too short, and " B" give 2.
  const struct {
    P platform;
    std::uint32_t major, minor;
    const char* csd;
    int result;
  } cases[] = {
      {P::Windows9x, 4, 0, "", 1},      {P::Windows9x, 4, 10, " A", 3}, {P::Windows9x, 4, 10, "", 2},
      {P::Windows9x, 4, 10, " B", 2},   {P::Windows9x, 4, 10, "A", 2},  {P::Windows9x, 4, 10, "AA", 3},
      {P::Windows9x, 4, 90, "", 4},     {P::Windows9x, 4, 3, "", 0},    {P::Windows9x, 5, 0, "", 0},
      {P::NT, 3, 51, "", 5},            {P::NT, 4, 0, "Service Pack 6", 5},
      {P::NT, 5, 0, "", 6},             {P::NT, 5, 1, "Service Pack 3", 7},
      {P::NT, 5, 2, "", 0},             {P::NT, 6, 0, "", 8},           {P::NT, 6, 1, "Service Pack 1", 9},
      {P::NT, 6, 2, "", 10},            {P::NT, 6, 3, "", 0},           {P::NT, 10, 0, "", 0},
      {P::Win32s, 3, 10, "", 0},        {P::Win32s, 4, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.platform) << " " << c.major << "." << c.minor << " '" << c.csd << "'");
    EXPECT_EQ(WindowsVersionFromInfo(c.platform, c.major, c.minor, c.csd), c.result);
  }
  EXPECT_EQ(GetWindowsVersion(), 0);
}

TEST(ResidentBytesFromStatm, ConvertsPagesAndSaturatesAtFourGibibytes) {
  // The second field counts resident pages: 25 pages of 4096 bytes make 102400. 1048575 pages
  // still fit into 32 bits, and one more reaches 2^32 and is held at 4294967295. The 20-digit
  // count would overflow even 64 bits when multiplied. Missing, negative or non-numeric fields and
  // a page size of 0 give 0.
  const struct {
    const char* statm;
    std::int64_t pageSize;
    std::uint32_t bytes;
  } cases[] = {
      {"1000 25 3 4 0 5 0\n", 4096, 102400},
      {"1 1048575 0 0 0 0 0", 4096, 4294963200u},
      {"1 1048576 0 0 0 0 0", 4096, 4294967295u},
      {"1 18446744073709551615 0", 4096, 4294967295u},
      {"1 3 0", 65536, 196608},
      {"", 4096, 0},
      {"12", 4096, 0},
      {"a b c", 4096, 0},
      {"1 -5 0", 4096, 0},
      {"1 25 0", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statm);
    EXPECT_EQ(ResidentBytesFromStatm(c.statm, c.pageSize), c.bytes);
  }
}

TEST(GetWorkingSetSize, GrowsWithTouchedMemory) {
  const std::uint32_t before = GetWorkingSetSize();
  ASSERT_GT(before, 0u);
  // Filling with 1 writes to the whole block, which makes its pages resident; memory merely
  // reserved would not count.
  std::vector<char> block(64 * 1024 * 1024, 1);
  const std::uint32_t after = GetWorkingSetSize();
  // Half of the 64 MiB is enough, which leaves room for other pages being released meanwhile.
  EXPECT_GE(after, before + 32u * 1024 * 1024) << "resident size did not follow " << block.size() << " touched bytes";
}

} // namespace
} // namespace solvane
