#include "net/PartFile.h"
#include "net/PartRecord.h"
#include "net/TMHttpGetResume.h"
#include "support/Sandbox.h"
#include "util/AppError.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace solvane {
namespace {

using test::Sandbox;

// Cuts ranges the way the transfer does: the fixed table first, then a free
// connection takes over the end of a range (the range keeps what it has
// received plus a share of the rest), or all that a stalled one has left (the
// range keeps only what it received, often nothing: an empty range with the
// same start as the one that took it over).
PartRanges CutLikeTheTransfer(qint64 size, int cuts, std::mt19937& random) {
  PartRanges ranges = FixedRanges(size, TMHttpGetResume::PartCount(size));
  for (int cut = 0; cut < cuts && static_cast<int>(ranges.size()) < TMHttpGetResume::kMaxRanges; ++cut) {
    const std::size_t victim = random() % ranges.size();
    PartRange& range = ranges[victim];
    if (range.length == 0) continue;
    const bool whole = random() % 2 == 0;
    const qint64 received = random() % 3 == 0 ? 0 : static_cast<qint64>(random() % static_cast<unsigned>(range.length));
    const qint64 kept = whole ? received : received + (range.length - received) / 2;
    if (kept >= range.length) continue;
    ranges.push_back({range.start + kept, range.length - kept});
    ranges[victim].length = kept;
  }
  return ranges;
}

TEST(PartRecord, EveryRecordWrittenIsReadBackWhole) {
  Sandbox sandbox;
  const QString path = sandbox.file("f.bin.AVL");
  const QString validator = QStringLiteral("\"v1\"");
  // Equal starts: the empty range of a connection given up before its first
  // byte and the range that took its bytes over, among 17 and more ranges.
  PartRanges equalStarts = FixedRanges(3000000, 6);
  for (std::size_t i = 0; i < 6; ++i) {
    equalStarts.push_back(equalStarts[i]);
    equalStarts[i].length = 0;
  }
  for (std::size_t i = 6; i < 11; ++i) {
    const qint64 half = equalStarts[i].length / 2;
    equalStarts.push_back({equalStarts[i].start + half, equalStarts[i].length - half});
    equalStarts[i].length = half;
  }
  ASSERT_EQ(equalStarts.size(), 17u);
  const struct {
    const char* name;
    qint64 size;
    PartRanges ranges;
  } rows[] = {
      {"one range", 5000, {{0, 5000}}},
      {"fixed table", 3000000, FixedRanges(3000000, 6)},
      {"empty range first in the record", 3000000, {{0, 0}, {0, 1000000}, {1000000, 2000000}}},
      {"empty range after its successor", 3000000, {{0, 1000000}, {1000000, 2000000}, {1000000, 0}}},
      {"17 ranges with equal starts", 3000000, equalStarts},
      {"empty range at the end of the file", 3000000, {{0, 3000000}, {3000000, 0}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WritePartRecord(path, row.size, validator, row.ranges);
    EXPECT_EQ(ReadPartRecord(path, row.size, validator, TMHttpGetResume::kMaxRanges), row.ranges);
  }

  // Records cut as the transfer cuts them, up to 64 ranges with empty ones.
  std::mt19937 random(21);
  int withEmpty = 0, atTheLimit = 0;
  for (int i = 0; i < 2000; ++i) {
    const qint64 size = 3000000 + static_cast<qint64>(random() % 100000000);
    const PartRanges ranges = CutLikeTheTransfer(size, 200, random);
    withEmpty += std::any_of(ranges.begin(), ranges.end(), [](const PartRange& r) { return r.length == 0; });
    atTheLimit += ranges.size() == static_cast<std::size_t>(TMHttpGetResume::kMaxRanges);
    WritePartRecord(path, size, validator, ranges);
    ASSERT_EQ(ReadPartRecord(path, size, validator, TMHttpGetResume::kMaxRanges), ranges) << "record " << i;
  }
  EXPECT_GT(withEmpty, 1000);
  EXPECT_GT(atTheLimit, 1000);
}

TEST(PartRecord, RecordsThatDoNotTileTheFileAreRefused) {
  Sandbox sandbox;
  const QString path = sandbox.file("f.bin.AVL");
  const struct {
    const char* name;
    PartRanges ranges;
  } rows[] = {
      {"gap", {{0, 1000}, {1500, 1500}}},
      {"overlap", {{0, 2000}, {1500, 1500}}},
      {"short of the size", {{0, 1000}, {1000, 1000}}},
      {"negative length", {{0, 3500}, {3500, -500}}},
      {"too many ranges", FixedRanges(3000, TMHttpGetResume::kMaxRanges + 1)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WritePartRecord(path, 3000, {}, row.ranges);
    EXPECT_FALSE(ReadPartRecord(path, 3000, {}, TMHttpGetResume::kMaxRanges));
  }
}

// Removing a file's part files takes the names the transfer gives them (every
// range's, the record, the join file) and leaves files that only look alike.
TEST(PartFiles, RemovingThemTakesOnlyTheNamesTheTransferGives) {
  const Sandbox sandbox;
  const QString target = sandbox.file(QStringLiteral("a.7z"));
  QStringList ours{TMHttpGetResume::ValidatorFileName(target), JoinFile::NameFor(target)};
  for (int i : {0, 5, 6, TMHttpGetResume::kMaxRanges, TMHttpGetResume::kMaxPartFiles - 1})
    ours << TMHttpGetResume::PartFileName(target, i);
  const QStringList others{target, target + QStringLiteral(".A0-1"), target + QStringLiteral(".A0+1"),
                           target + QStringLiteral(".A0128"), target + QStringLiteral(".A0 1"),
                           sandbox.file(QStringLiteral("b.7z.A00"))};
  for (const QString& name : ours + others) sandbox.write(name.mid(sandbox.path().size()), "x");
  TMHttpGetResume::RemovePartFiles(target);
  for (const QString& name : ours) EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
  for (const QString& name : others) EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
}

TEST(JoinPartFiles, JoinsIntoTheJoinFileAndKeepsEveryPartFileUntilTheTargetIsWhole) {
  Sandbox sandbox;
  const QString target = sandbox.file("f.bin");
  const QStringList parts{sandbox.write("f.bin.A00", "first-"), sandbox.write("f.bin.A02", "second-"),
                          sandbox.write("f.bin.A01", "third")};
  JoinPartFiles(parts, target);
  EXPECT_EQ(Sandbox::read(target), QByteArray("first-second-third"));
  for (const QString& part : parts) EXPECT_TRUE(QFile::exists(part)) << part.toStdString();
  EXPECT_EQ(Sandbox::read(parts[0]), QByteArray("first-"));
  EXPECT_FALSE(QFile::exists(JoinFile::NameFor(target)));

  // A join that fails half-way leaves the part files as they were, no
  // target and no join file.
  QFile::remove(target);
  const QStringList broken{parts[0], parts[1], sandbox.file("f.bin.A05")};
  EXPECT_THROW(JoinPartFiles(broken, target), AppError);
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_FALSE(QFile::exists(JoinFile::NameFor(target)));
  EXPECT_EQ(Sandbox::read(parts[0]), QByteArray("first-"));
  EXPECT_EQ(Sandbox::read(parts[1]), QByteArray("second-"));
}

} // namespace
} // namespace solvane
