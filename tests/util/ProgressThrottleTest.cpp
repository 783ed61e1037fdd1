// A burst of progress updates reaches the display as one redraw now and the
// latest values at the end of the interval.
#include "util/ProgressThrottle.h"

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace solvane {
namespace {

using namespace std::chrono_literals;

TEST(ProgressThrottleTest, BurstIsAppliedOnceAtOnceAndOnceWithTheLatestValues) {
  std::vector<ProgressThrottle::State> applied;
  ProgressThrottle throttle([&](const ProgressThrottle::State& s) { applied.push_back(s); }, 20ms);

  throttle.SetMaximum(1000);
  ASSERT_EQ(applied.size(), 1u) << "a change after a quiet spell shows at once";
  EXPECT_EQ(applied.back().maximum, 1000);

  // No event loop runs during the burst, as when a handler is busy.
  for (int i = 1; i <= 500; ++i) {
    throttle.SetPosition(i);
    throttle.SetCaption(QStringLiteral("Downloading: %1 of 500").arg(i));
  }
  EXPECT_EQ(applied.size(), 1u);
  EXPECT_EQ(throttle.Latest().position, 500);
  EXPECT_TRUE(throttle.HasPending());

  ASSERT_TRUE(test::waitFor([&] { return applied.size() == 2; }, 5s));
  EXPECT_EQ(applied.back().position, 500);
  EXPECT_EQ(applied.back().caption, QStringLiteral("Downloading: 500 of 500"));
  EXPECT_EQ(applied.back().maximum, 1000);
  EXPECT_FALSE(throttle.HasPending());

  // With nothing new, the next interval ends without a redraw.
  ASSERT_TRUE(test::waitFor([&] { return !throttle.Throttling(); }, 5s));
  EXPECT_EQ(applied.size(), 2u);

  throttle.SetPosition(7);
  EXPECT_EQ(applied.size(), 3u);
  throttle.SetPosition(8);
  throttle.Flush();
  EXPECT_EQ(applied.size(), 4u);
  EXPECT_EQ(applied.back().position, 8);
  throttle.Flush();
  EXPECT_EQ(applied.size(), 4u) << "nothing pending, nothing applied";

  // A redraw shows the latest values even with nothing pending, and the
  // change right after it waits for the interval it started.
  throttle.Redraw();
  EXPECT_EQ(applied.size(), 5u);
  EXPECT_EQ(applied.back().position, 8);
  throttle.SetPosition(9);
  EXPECT_EQ(applied.size(), 5u);
  EXPECT_TRUE(throttle.HasPending());
}

} // namespace
} // namespace solvane
