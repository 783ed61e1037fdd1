#include "util/UtilVersion.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

TEST(IsNewerVersion, ComparesFourNumericComponents) {
  const struct {
    QString current, candidate;
    bool newer;
  } cases[] = {
      {"1.0.0.5", "1.0.0.5", false},
      {"1.0.0.5", "1.0.0.6", true},
      {"1.0.0.6", "1.0.0.5", false},
      {"1.2.0.0", "1.10.0.0", true}, // numbers, not text
      {"1.10.0.0", "1.9.99.99", false},
      {"1.0.0.5", "2.0.0.0", true},
      {"01.0.0.5", "1.0.0.5", false}, // texts differ, numbers equal
      {"1.0.0.5.9", "1.0.0.5.1", false}, // a fifth component is ignored
      {"1.0.0.5.1", "1.0.0.5.9", false},
      // Missing components repeat the last one.
      {"2.1.1.1", "2.1", false},
      {"2.1.0.0", "2.1", true},
      {"7.7.7.7", "7", false},
      {"7.7.7.6", "7", true},
      {"1..2", "1.-1.2.2", false}, // an empty component reads as -1
      {"1.-1.2.2", "1..2", false},
      // Unreadable components read as -1.
      {"1.0.0.5", "", false},
      {"", "1.0.0.5", true},
      {"", "-1.-1.-1.-1", false},
      {"-1.-1.-1.-1", "", false},
      {"1.0.beta.3", "1.0.-1.3", false},
      {"1.0.-1.3", "1.0.beta.3", false},
      {"1.0.beta.3", "1.0.0.0", true},
      {"1.0.0.A", "1.0.0.a", false}, // unequal texts, both read as 1, 0, 0, -1
      {"1.0.0.a", "1.0.0.A", false},
      {"1.0.0.-1", "1.0.0.+1", false}, // "+1" is not a whole number
      {"1.0.0.0", "1.0.0. 1", false},
      {"1.0.0.0", "1.0.0.1 ", false},
      {"1.0.0.0", "1.0.0.-", false},
      {"1.0.0.-1", "1.0.0.\u0661", false}, // non-ASCII digits are not digits
      {"1.0.0.-2", "1.0.0.-1", true},
      {"1.0.0.-0", "1.0.0.0", false},
      // Components past 32 bits compare by value; past 64 bits they saturate.
      {"2147483647.0.0.0", "2147483648.0.0.0", true},
      {"4294967296.0.0.0", "99999999999.0.0.0", true},
      {"99999999999.0.0.0", "4294967296.0.0.0", false},
      {"4294967297.0.0.0", "1.0.0.0", false}, // no wrap-around to 1
      {"-2147483649.0.0.0", "-2147483648.0.0.0", true},
      {"9223372036854775806", "9223372036854775807", true},
      {"9223372036854775807", "99999999999999999999999", false},
      {"99999999999999999999999", "9223372036854775807", false},
      {"-99999999999999999999", "-9223372036854775808", false},
      {"-99999999999999999999", "-9223372036854775807", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.current + " -> " + c.candidate).toStdString());
    EXPECT_EQ(IsNewerVersion(c.current, c.candidate), c.newer);
  }
}

} // namespace
} // namespace solvane
