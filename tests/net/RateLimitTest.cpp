// The process-wide download rate cap: how it is shared out, and a capped
// transfer over several connections.
#include "DownloadFixture.h"

#include "net/RateLimit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace solvane {
namespace {

using test::DownloadFixture;
using test::TestHttpServer;

TEST(RateLimitShare, TheCapIsSharedEvenlyAmongTheReceivingConnections) {
  const struct {
    qint64 cap;
    int active;
    qint64 share;
  } rows[] = {
      {0, 0, 0},           {0, 5, 0},           {-7, 3, 0},          // no cap: no limit at all
      {2097152, 0, 2097152}, {2097152, 1, 2097152}, {2097152, 2, 1048576},
      {2097152, 12, 174762}, {5, 6, 1},          {1, 2, 1},           // never 0, which libcurl reads as none
  };
  for (const auto& row : rows)
    EXPECT_EQ(RateLimit::Share(row.cap, row.active), row.share) << row.cap << " among " << row.active;
}

class RateLimitTest : public DownloadFixture {
protected:
  void TearDown() override {
    DownloadFixture::TearDown();
    RateLimit::SetCap(0);
  }
};

TEST_F(RateLimitTest, MembersChangeEachOthersShareAndTheFloorStaysBelowAFairShare) {
  RateLimit::SetCap(600000);
  {
    std::vector<std::unique_ptr<RateLimit::Member>> members;
    for (int i = 0; i < 3; ++i) members.push_back(std::make_unique<RateLimit::Member>());
    EXPECT_EQ(RateLimit::Active(), 3);
    EXPECT_EQ(members[0]->Share(), 200000);
    members.pop_back();
    EXPECT_EQ(members[0]->Share(), 300000);
    // The stall floor stays as it is under a generous cap...
    EXPECT_EQ(RateLimit::Floor(1024), 1024);
    // ...and drops under a tight one, so that a connection kept to its share
    // is never taken for a stalled one.
    RateLimit::SetCap(8192);
    EXPECT_LT(RateLimit::Floor(1024) * 12, 8192);
    EXPECT_GT(RateLimit::Floor(1024), 0);
  }
  EXPECT_EQ(RateLimit::Active(), 0);
  RateLimit::SetCap(0);
  EXPECT_EQ(RateLimit::Floor(1024), 1024);
}

TEST_F(RateLimitTest, ACappedTransferOverSeveralConnectionsIsExactAndLeavesNoMember) {
  const qint64 size = 3000000;  // six ranges
  const QByteArray content = TestHttpServer::pattern(size, 7);
  server.serve("/capped.bin", {.bytes = content, .etag = "\"c\""});
  http.MURL = server.url(QStringLiteral("/capped.bin"));
  RateLimit::SetCap(4 << 20);
  ASSERT_TRUE(transfer());
  EXPECT_TRUE(http.Concluded());
  EXPECT_EQ(test::Sandbox::read(target()), content);
  EXPECT_TRUE(noPartFilesLeft());
  EXPECT_EQ(server.requests("GET").size(), 6u);
  // Every connection gave its place back when it ended.
  EXPECT_EQ(RateLimit::Active(), 0);
}

} // namespace
} // namespace solvane
