// Digests computed ahead on a pool must reach the consumer exactly as if it
// had computed them itself, in its own order, whatever order the pool
// finishes them in.
#include "catalog/DigestPrefetch.h"
#include "catalog/DownloadPlan.h"

#include "CatalogFakes.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"
#include "util/FileMD5.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace solvane {
namespace {

// A digest that takes a different, repeatable time for every path, so the
// pool finishes out of order.
QString SlowDigest(const QString& path) {
  std::this_thread::sleep_for(std::chrono::microseconds(qHash(path) % 3000));
  return "D(" + path + ")";
}

TEST(DigestPrefetchTest, ResultsComeInTheConsumersOrder) {
  DigestPrefetch prefetch(SlowDigest, 8);
  QStringList paths;
  for (int i = 0; i < 200; ++i) paths.append(QString("file%1").arg(i % 150)); // some twice
  for (const QString& p : paths) prefetch.Prefetch(p);
  int waits = 0;
  for (const QString& p : paths) EXPECT_EQ(prefetch.Digest(p, [&waits] { ++waits; }), "D(" + p + ")");
  EXPECT_EQ(prefetch.Digest("never queued", [] {}), "D(never queued)"); // computed on the spot
}

TEST(DigestPrefetchTest, TheConsumerKeepsProcessingWhileItWaits) {
  std::atomic<bool> release{false};
  DigestPrefetch prefetch(
      [&release](const QString& path) {
        for (int i = 0; i < 5000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return path;
      },
      2);
  prefetch.Prefetch("a");
  int calls = 0;
  // The digest is released only from inside the consumer's waiting loop.
  EXPECT_EQ(prefetch.Digest("a",
                            [&] {
                              if (++calls == 3) release.store(true);
                            }),
            "a");
  EXPECT_GE(calls, 3);
}

TEST(DigestPrefetchTest, DestructionDropsQueuedWorkAndWaitsForRunningWork) {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<bool> release{false};
  {
    DigestPrefetch prefetch(
        [&](const QString& path) {
          ++started;
          for (int i = 0; i < 5000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ++finished;
          return path;
        },
        2);
    // Lets the running digests end before the pool is taken down, also when
    // the assertion below returns early.
    struct Release {
      std::atomic<bool>& flag;
      ~Release() { flag.store(true); }
    } releaseFirst{release};
    for (int i = 0; i < 100; ++i) prefetch.Prefetch(QString::number(i));
    ASSERT_TRUE(test::waitFor([&] { return started.load() == 2; }));
  }
  EXPECT_EQ(started.load(), finished.load()); // nothing still runs
  EXPECT_LT(finished.load(), 100);            // the queued rest was dropped
}

TEST(DigestPrefetchTest, ADigestThatThrowsReachesTheConsumer) {
  DigestPrefetch prefetch([](const QString&) -> QString { throw std::runtime_error("broken"); }, 2);
  prefetch.Prefetch("x");
  EXPECT_THROW(prefetch.Digest("x", [] {}), std::runtime_error);
}

// The plan shows the same statuses and queues the same files, in the same
// order, with one hashing thread as with many.
TEST(DigestPrefetchTest, PlanIsTheSameForAnyNumberOfHashingThreads) {
  test::Sandbox sandbox;
  const QString base = "http://server.test/update/";
  QByteArray list = "<list>";
  std::mt19937 random(7);
  for (int i = 0; i < 120; ++i) {
    const QString name = QString("modules/m/f%1.dll").arg(i);
    const QByteArray content = QByteArray::number(i).repeated(1 + random() % 5000);
    const QString digest = FileMD5(sandbox.write("target/" + name, content));
    const bool damaged = random() % 4 == 0;
    list += "<file><url>" + name.toUtf8() + ".7z</url><size>" + QByteArray::number(i * 10000) + "</size><MD5>" +
            (damaged ? QByteArray("0") : digest.toUtf8()) + "</MD5></file>";
  }
  list += "</list>";

  struct Outcome {
    QStringList statuses;
    TFiles small, large;
  };
  const auto run = [&](int threads) {
    test::RecordingHost host;
    test::FakeFetcher fetcher;
    test::FakePlanTarget target;
    fetcher.resources[base + "modules/m/m_win32_en.xml"] = list;
    DownloadPlan(host, fetcher, target, {base, sandbox.file("target/"), "EN", true},
                 [](const QString& path) {
                   std::this_thread::sleep_for(std::chrono::microseconds(qHash(path) % 2000));
                   return FileMD5(path);
                 },
                 threads)
        .BuildFileList({test::Module("m")});
    return Outcome{host.statuses, target.small, target.large};
  };
  const Outcome one = run(1);
  const Outcome many = run(8);
  EXPECT_EQ(one.statuses.size(), 122);
  EXPECT_EQ(one.statuses, many.statuses);
  EXPECT_EQ(one.small, many.small);
  EXPECT_EQ(one.large, many.large);
  EXPECT_FALSE(one.small.isEmpty() && one.large.size() <= 1);
}

} // namespace
} // namespace solvane
