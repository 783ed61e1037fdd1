#include "app/RunState.h"

#include <gtest/gtest.h>

#include <functional>

namespace solvane {
namespace {

// The changes that may happen once say so once, and a closed run neither
// finishes a pass nor gives up waiting in it.
TEST(RunState, OnceOnlyChangesHappenOnceAndNotAfterTheClose) {
  RunState run;
  EXPECT_FALSE(run.TakeResumedStart()) << "nothing to resume";
  run.ResumeLists();
  EXPECT_TRUE(run.TakeResumedStart());
  EXPECT_FALSE(run.TakeResumedStart());
  EXPECT_TRUE(run.TakeUnverifiedWarning());
  EXPECT_FALSE(run.TakeUnverifiedWarning());

  run.BeginPass();
  run.PassRunning();
  EXPECT_TRUE(run.Downloading());
  EXPECT_TRUE(run.StateFileLive());
  EXPECT_TRUE(run.GiveUpWaiting());
  EXPECT_FALSE(run.GiveUpWaiting());
  EXPECT_TRUE(run.BeginFinishing());
  EXPECT_FALSE(run.Downloading()) << "the bar may go back once the downloads are over";
  EXPECT_FALSE(run.BeginFinishing());

  // The next pass finishes again, unless the window closed first.
  run.BeginPass();
  EXPECT_FALSE(run.GaveUpWaiting());
  EXPECT_TRUE(run.Close(false));
  EXPECT_FALSE(run.Close(false));
  EXPECT_FALSE(run.BeginFinishing());
  EXPECT_FALSE(run.GiveUpWaiting());
  EXPECT_TRUE(run.Interrupted());
}

TEST(RunState, AWindowClosedDuringAPassOnTheProgressPageCancelsIt) {
  const struct {
    const char* name;
    std::function<void(RunState&)> before;
    bool progressShown;
    bool cancelled;
  } cases[] = {
      {"no pass yet", [](RunState&) {}, true, false},
      {"a pass, on the progress page", [](RunState& r) { r.PassRunning(); }, true, true},
      {"a pass, on another page", [](RunState& r) { r.PassRunning(); }, false, false},
      {"a finished pass",
       [](RunState& r) {
         r.PassRunning();
         r.MarkFinished();
       },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState run;
    c.before(run);
    EXPECT_TRUE(run.Close(c.progressShown));
    EXPECT_EQ(run.Cancelled(), c.cancelled);
    EXPECT_FALSE(run.Abort()) << "only a cancel stops the pass's loops";
  }
}

TEST(RunState, ACancelStopsThePassUntilTheNextOneBegins) {
  RunState run;
  EXPECT_FALSE(run.Interrupted());
  run.Cancel();
  EXPECT_TRUE(run.Abort());
  EXPECT_TRUE(run.Interrupted());
  run.BeginPass();
  EXPECT_FALSE(run.Abort());
  EXPECT_TRUE(run.Cancelled()) << "the run still ends cancelled";
}

TEST(RunState, ContinueAfterTheReportRepairsOnlyOnlineAfterAPassThatRan) {
  const struct {
    const char* name;
    bool online;
    bool passRan;
    bool repair;
  } cases[] = {
      {"online, a pass ran", true, true, true},
      {"online, nothing ran yet (programs to close)", true, false, false},
      {"from media", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState run;
    if (c.online)
      run.FetchFromServer(QStringLiteral("release"), QStringLiteral("http://s/release/install/"));
    else
      run.InstallFromMedia(QStringLiteral("/media/"));
    run.ResumeLists();
    if (c.passRan) run.PassRunning();
    run.ContinueAfterReport();
    EXPECT_EQ(run.lReinstall(), c.repair);
    EXPECT_FALSE(run.lContinueInstalling()) << "the next pass plans anew";
    EXPECT_EQ(run.StateFileLive(), c.online && c.passRan) << "offline no state file follows the pass";
  }
}

} // namespace
} // namespace solvane
