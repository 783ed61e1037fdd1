#include "app/ReconnectBudget.h"

#include <gtest/gtest.h>

#include <vector>

namespace solvane {
namespace {

struct Report {
  bool waiting;
  qint64 atMs;
  qint64 position = 0;  // bytes fetched so far
};

TEST(ReconnectBudget, OnlyTimeSpentWaitingCountsAndTheLimitIsReportedOnce) {
  struct Case {
    const char* name;
    qint64 limitMs;
    std::vector<Report> reports;
    int spentAt;  // index of the report that reaches the limit, -1: none
    qint64 waitedMs;
  } cases[] = {
      {"one long wait", 1000, {{true, 0}, {true, 600}, {true, 1000}, {true, 1500}}, 2, 1500},
      // The 100 ms between the last byte and the second wait count too.
      {"waits add up across data in between",
       1000,
       {{true, 0}, {true, 600}, {false, 700, 10}, {false, 5000, 20}, {true, 5100, 20}, {true, 5500, 20}},
       5,
       1200},
      {"data flowing never counts", 1000, {{false, 0, 1}, {false, 3000, 2}, {false, 9000, 3}}, -1, 0},
      {"a wait reported late counts from the last byte",
       10000,
       {{false, 0}, {false, 1000, 100}, {false, 3000, 100}, {false, 4000, 100}, {true, 5000, 100}, {true, 6000, 100}},
       -1,
       5000},
      {"without bytes after a wait, the next wait counts from the end of the last",
       10000,
       {{true, 0}, {false, 1000}, {false, 2000}, {true, 3000}},
       -1,
       3000},
      {"a wait right after a byte counts from there", 10000, {{false, 0}, {true, 400, 50}, {true, 900, 50}}, -1, 500},
      {"the report that ends a wait is no longer waiting", 1000, {{true, 0}, {false, 2000}, {false, 3000}}, -1, 2000},
      {"no limit", -1, {{true, 0}, {true, 100000}}, -1, 100000},
      {"a zero limit gives up at the first wait", 0, {{false, 0}, {true, 10}}, 1, 10},
      {"a clock that goes back adds nothing", 1000, {{true, 500}, {true, 100}, {true, 400}}, -1, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReconnectBudget budget;
    budget.Reset(c.limitMs);
    int spentAt = -1;
    for (size_t i = 0; i < c.reports.size(); ++i) {
      if (budget.Note(c.reports[i].waiting, c.reports[i].atMs, c.reports[i].position)) {
        EXPECT_EQ(spentAt, -1) << "reported twice";
        spentAt = static_cast<int>(i);
      }
    }
    EXPECT_EQ(spentAt, c.spentAt);
    EXPECT_EQ(budget.WaitedMs(), c.waitedMs);
  }
}

TEST(ReconnectBudget, ResetStartsANewPass) {
  ReconnectBudget budget;
  budget.Reset(100);
  EXPECT_FALSE(budget.Note(true, 0, 0));
  EXPECT_TRUE(budget.Note(true, 200, 0));
  budget.Reset(100);
  EXPECT_EQ(budget.WaitedMs(), 0);
  EXPECT_FALSE(budget.Note(true, 300, 0));
  EXPECT_TRUE(budget.Note(true, 400, 0));
}

} // namespace
} // namespace solvane
