#include "util/ProgressPercent.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace solvane {
namespace {

constexpr qint64 kMax = INT64_MAX;
constexpr qint64 kMin = INT64_MIN;

TEST(ProgressPercent, IsExactAndBoundedOverTheWhole64BitRange) {
  const struct {
    qint64 position, maximum;
    int percent;
  } cases[] = {
      {0, 100, 0},
      {1, 100, 1},
      {99, 100, 99},
      {100, 100, 100},
      {250, 100, 100},
      {-5, 100, 0},
      {kMin, 100, 0},
      {5, 0, 0},
      {5, -1, 0},
      {kMax, kMin, 0},
      {kMax, 1, 100},
      {1, kMax, 0},
      {kMax, kMax, 100},
      {kMax - 1, kMax, 99},
      {kMax / 2, kMax, 49},
      {kMax / 2 + 1, kMax, 50},
      // The first position whose product with 100 no longer fits 64 bits.
      {kMax / 100 + 1, kMax, 1},
      {kMax / 100, kMax, 0},
      {kMax / 100 * 99, kMax / 100 * 100, 99},
      // A catalogue of 6 EiB, 2 EiB of it done.
      {qint64(2) << 60, qint64(6) << 60, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " of " << c.maximum);
    EXPECT_EQ(ProgressPercent(c.position, c.maximum), c.percent);
  }
}

} // namespace
} // namespace solvane
