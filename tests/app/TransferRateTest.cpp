#include "app/TransferRate.h"

#include <gtest/gtest.h>

#include <functional>

namespace solvane {
namespace {

// Reports every 100 ms for `seconds`, the bar's position given by `at`
// (milliseconds since the start); returns the rate after each report.
std::vector<double> Feed(TransferRate& rate, int seconds, const std::function<qint64(qint64)>& at,
                         qint64 startMs = 0) {
  std::vector<double> rates;
  for (qint64 ms = 0; ms <= seconds * 1000; ms += 100) {
    rate.Add(startMs + ms, at(ms));
    rates.push_back(rate.KilobytesPerSecond());
  }
  return rates;
}

TEST(TransferRate, BurstsReadAsTheirAverageAndASteadyFlowAsItsRate) {
  struct Case {
    const char* name;
    std::function<qint64(qint64)> position;
    double kilobytesPerSecond;  // after the first window
    double tolerance;
  } const cases[] = {
      // 64 KiB once a second: between the bursts the bar stands still.
      {"bursts", [](qint64 ms) { return (ms / 1000) * 65536; }, 64, 64.0 / 3},
      {"steady", [](qint64 ms) { return ms * 1024 / 10; }, 100, 0.5},
      {"stalled", [](qint64) { return qint64(5'000'000); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferRate rate;
    const std::vector<double> rates = Feed(rate, 10, c.position);
    for (size_t i = TransferRate::kWindowMs / 100; i < rates.size(); ++i)
      EXPECT_NEAR(rates[i], c.kilobytesPerSecond, c.tolerance) << "report " << i;
  }
}

TEST(TransferRate, StartsAtZeroFallsToZeroWhenDataStopsAndNeverGoesNegative) {
  TransferRate rate;
  EXPECT_EQ(rate.KilobytesPerSecond(), 0);
  rate.Add(0, 0);
  EXPECT_EQ(rate.KilobytesPerSecond(), 0);
  // A first burst right after the start is taken over a second at least.
  rate.Add(10, 1024);
  EXPECT_DOUBLE_EQ(rate.KilobytesPerSecond(), 1);

  // Flowing, then stopped for longer than the window.
  const std::vector<double> flowing = Feed(rate, 5, [](qint64 ms) { return 1024 + ms * 1024; }, 100);
  EXPECT_NEAR(flowing.back(), 1000, 1);
  const std::vector<double> stopped = Feed(rate, 5, [](qint64) { return 1024 + 5000 * 1024; }, 5200);
  EXPECT_EQ(stopped.back(), 0);

  // The bar moves back (a new pass, a file taken back): no negative rate,
  // and the flow after it is measured again.
  const std::vector<double> after = Feed(rate, 5, [](qint64 ms) { return ms * 2048; }, 10300);
  for (double r : after) EXPECT_GE(r, 0);
  EXPECT_NEAR(after.back(), 2000, 1);

  rate.Reset();
  EXPECT_EQ(rate.KilobytesPerSecond(), 0);
}

} // namespace
} // namespace solvane
