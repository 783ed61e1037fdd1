#include "platform/SaveTextFile.h"

#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace solvane {
namespace {

using test::Sandbox;

constexpr int LineLength = 2000;

QString TextOf(char letter) { return QString(LineLength, QChar(letter)) + "\n" + QString(LineLength, QChar(letter)); }

bool IsOneWholeText(const QByteArray& bytes) {
  if (bytes.size() != 3 + LineLength + 2 + LineLength + 2) return false;
  const char letter = bytes.at(3);
  return bytes == QByteArray("\xEF\xBB\xBF", 3) + QByteArray(LineLength, letter) + "\r\n" +
                      QByteArray(LineLength, letter) + "\r\n";
}

// The state file is saved from several threads while others may read it.
// Concurrent saves must not see each other's probe as "in use", and a reader
// must always find one whole text, never an empty or half-written file.
TEST(SaveTextFileUTF8, ConcurrentSavesAndReadsAlwaysSeeOneWholeText) {
  Sandbox box;
  const QString path = box.file("install.xml");
  ASSERT_TRUE(SaveTextFileUTF8(path, TextOf('z')));

  constexpr int Writers = 4;
  constexpr int Rounds = 50;
  std::atomic<int> refused{0};
  std::atomic<int> failed{0};
  std::atomic<int> torn{0};
  std::atomic<int> writersLeft{Writers};
  std::vector<std::thread> threads;
  for (int t = 0; t < Writers; ++t) {
    threads.emplace_back([&, t] {
      const QString text = TextOf(char('a' + t));
      for (int round = 0; round < Rounds; ++round) {
        try {
          if (!SaveTextFileUTF8(path, text)) ++refused;
        } catch (const std::exception&) {
          ++failed;
        }
      }
      --writersLeft;
    });
  }
  threads.emplace_back([&] {
    for (int reads = 0; reads < 100000 && writersLeft.load() > 0; ++reads) {
      if (!IsOneWholeText(Sandbox::read(path))) ++torn;
    }
  });
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_TRUE(IsOneWholeText(Sandbox::read(path)));
}

} // namespace
} // namespace solvane
