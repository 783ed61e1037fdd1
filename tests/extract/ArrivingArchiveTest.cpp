// The 7z reader over an archive whose bytes are still arriving: it waits for
// what it needs, unpacks byte-exact whatever the order of the pieces, opens
// with its two headers alone, and ends its waits on a stop or a stall.
#include "extract/ArchiveErrors.h"
#include "extract/ArrivingArchive.h"
#include "extract/SevenZipReader.h"

#include "ArchiveFixtures.h"
#include "support/Sandbox.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace solvane {
namespace {

using namespace std::chrono_literals;
using test::Sandbox;

// The written ranges of a file laid down in pieces, as the download keeps them.
class WrittenRanges {
public:
  void Add(qint64 start, qint64 length) {
    std::lock_guard lock(mutex_);
    ranges_[start] = length;
  }
  // Bytes written from `offset` without a gap.
  qint64 From(qint64 offset) const {
    std::lock_guard lock(mutex_);
    qint64 end = offset;
    for (bool grew = true; grew;) {
      grew = false;
      auto it = ranges_.upper_bound(end);
      while (it != ranges_.begin()) {
        --it;
        if (it->first <= end && it->first + it->second > end) {
          end = it->first + it->second;
          grew = true;
          break;
        }
        if (it->first + it->second <= offset) break;
      }
    }
    return end - offset;
  }

private:
  mutable std::mutex mutex_;
  std::map<qint64, qint64> ranges_;
};

struct Piece {
  qint64 start;
  qint64 length;
};

// Cuts [0, size) into pieces of about `piece` bytes.
std::vector<Piece> Cut(qint64 size, qint64 piece) {
  std::vector<Piece> pieces;
  for (qint64 at = 0; at < size; at += piece) pieces.push_back({at, std::min(piece, size - at)});
  return pieces;
}

// Where the end header lies, from the start header.
Piece EndHeader(const QByteArray& archive) {
  const auto* start = reinterpret_cast<const uchar*>(archive.constData());
  const qint64 offset = qint64(qFromLittleEndian<quint64>(start + 12));
  const qint64 length = qint64(qFromLittleEndian<quint64>(start + 20));
  return {32 + offset, length};
}

QByteArray MakeArchive(const Sandbox& box, const QStringList& switches) {
  const QString tool = test::FindTool("7zz");
  if (tool.isEmpty()) return {};
  test::MakeSampleTree(box.file("source"));
  // More than a few read blocks of packed bytes, so the decoder waits inside
  // the packed streams and not only at their start.
  box.write("source/more/random2.bin", test::RandomBytes(700 * 1024, 5));
  QStringList args = {"a", "-t7z", "-bd"};
  args << switches << box.file("sample.7z") << ".";
  if (!test::RunTool(tool, args, box.file("source"))) return {};
  return Sandbox::read(box.file("sample.7z"));
}

// An empty file of the archive's size (holes read as zeros), that pieces are
// then written into.
QString MakeHoleFile(const Sandbox& box, qint64 size) {
  const QString path = box.file("arriving.7z");
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  EXPECT_TRUE(f.resize(size));
  return path;
}

struct OrderCase {
  const char* name;
  QStringList switches;
  // Reorders the pieces; the end header's piece is given.
  std::function<void(std::vector<Piece>&)> order;
};

TEST(ArrivingArchive, UnpacksByteExactWhilePiecesArriveInAnyOrder) {
  if (test::FindTool("7zz").isEmpty()) GTEST_SKIP() << "7zz is not installed";
  const std::vector<OrderCase> cases = {
      {"in file order, solid", {"-m0=LZMA2", "-ms=on"}, [](std::vector<Piece>&) {}},
      {"reversed, one block per file", {"-m0=LZMA2", "-ms=off"},
       [](std::vector<Piece>& p) { std::reverse(p.begin(), p.end()); }},
      {"shuffled, BCJ+LZMA", {"-m0=BCJ", "-m1=LZMA", "-ms=on"},
       [](std::vector<Piece>& p) { std::shuffle(p.begin(), p.end(), std::mt19937(17)); }},
      {"shuffled, PPMd, one block per file", {"-m0=PPMd", "-ms=off"},
       [](std::vector<Piece>& p) { std::shuffle(p.begin(), p.end(), std::mt19937(3)); }},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const QByteArray archive = MakeArchive(box, c.switches);
    ASSERT_GT(archive.size(), 4 * BlockingArchiveSource::kBlockSize);
    std::vector<Piece> pieces = Cut(archive.size(), 37 * 1024 + 13);
    c.order(pieces);

    const QString path = MakeHoleFile(box, archive.size());
    WrittenRanges written;
    ArrivingFile bytes(path, archive.size(), [&](qint64 at) { return written.From(at); });
    std::atomic<bool> stop{false};
    BlockingArchiveSource source(bytes, stop, 60s);

    std::atomic<bool> done{false};
    int waitsSeen = 0;
    std::thread writer([&] {
      const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
      ASSERT_GE(fd, 0);
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      for (const Piece& p : pieces) {
        // The next piece goes down only once the reader waits for bytes (or
        // is done), so that every run waits the same way.
        while (!done && source.WaitingFor() < 0 && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(1ms);
        if (source.WaitingFor() >= 0) ++waitsSeen;
        ASSERT_EQ(::pwrite(fd, archive.constData() + p.start, size_t(p.length), off_t(p.start)), p.length);
        written.Add(p.start, p.length);
        source.Notify();
      }
      ::close(fd);
    });

    SevenZipReader reader;
    try {
      reader.Open(source);
      reader.ExtractAll(box.file("target/"));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    done = true;
    writer.join();
    test::ExpectSameTree(box.file("source"), box.file("target"));
    // Every piece but those already there when the reader got to them was
    // waited for: the reader really ran ahead of the bytes.
    EXPECT_GT(waitsSeen, 1);
  }
}

TEST(ArrivingArchive, OpensWithItsHeadersAloneAndAStopEndsTheWaitForTheRest) {
  if (test::FindTool("7zz").isEmpty()) GTEST_SKIP() << "7zz is not installed";
  Sandbox box;
  const QByteArray archive = MakeArchive(box, {"-m0=LZMA2", "-ms=on"});
  ASSERT_FALSE(archive.isEmpty());
  const Piece end = EndHeader(archive);
  ASSERT_EQ(end.start + end.length, archive.size());

  // The start header and the end header are there; 7zz packs the list of
  // items into a stream of its own just before the end header, which the
  // reader then asks for.
  const QString path = box.write("arriving.7z", archive);
  WrittenRanges written;
  written.Add(0, 32);
  written.Add(end.start, end.length);
  ArrivingFile bytes(path, archive.size(), [&](qint64 at) { return written.From(at); });
  std::atomic<bool> stop{false};
  BlockingArchiveSource source(bytes, stop, 60s);

  std::atomic<bool> opened{false};
  qint64 askedFor = -1;
  std::thread writer([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!opened && source.WaitingFor() < 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    askedFor = source.WaitingFor();
    if (askedFor >= 0) written.Add(askedFor, end.start - askedFor);
    source.Notify();
  });
  SevenZipReader reader;
  try {
    reader.Open(source);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  opened = true;
  writer.join();
  ASSERT_TRUE(reader.IsOpen());
  // What it asked for is the packed list of items, a few hundred bytes at the
  // end, none of the files' packed bytes.
  EXPECT_GT(askedFor, archive.size() - 4096);
  SevenZipReader whole;
  whole.Open(box.file("sample.7z"));
  EXPECT_EQ(reader.ItemPaths(), whole.ItemPaths());
  EXPECT_EQ(reader.UnpackedSize(), whole.UnpackedSize());

  stop = true;
  EXPECT_THROW(reader.ExtractAll(box.file("target/")), ArrivalStoppedError);
}

TEST(ArrivingArchive, BytesThatNeverComeEndTheWaitAsAStall) {
  Sandbox box;
  const QString path = MakeHoleFile(box, 4096);
  ArrivingFile bytes(path, 4096, [](qint64) { return qint64(0); });
  std::atomic<bool> stop{false};
  BlockingArchiveSource source(bytes, stop, 50ms);
  SevenZipReader reader;
  EXPECT_THROW(reader.Open(source), ArrivalStalledError);
}

TEST(ArrivingArchive, DamageInArrivedBytesIsDamageNotAStop) {
  if (test::FindTool("7zz").isEmpty()) GTEST_SKIP() << "7zz is not installed";
  Sandbox box;
  QByteArray archive = MakeArchive(box, {"-m0=LZMA2", "-ms=off"});
  ASSERT_GT(archive.size(), 200 * 1024);
  archive[150 * 1024] = char(archive[150 * 1024] ^ 0x5A);
  const QString path = box.write("damaged.7z", archive);
  ArrivingFile bytes(path, archive.size(), [&](qint64 at) { return archive.size() - at; });
  std::atomic<bool> stop{false};
  BlockingArchiveSource source(bytes, stop, 60s);
  SevenZipReader reader;
  reader.Open(source);
  try {
    reader.ExtractAll(box.file("target/"));
    ADD_FAILURE() << "damage went unnoticed";
  } catch (const ArrivalStoppedError&) {
    ADD_FAILURE() << "damage taken for a stop";
  } catch (const ArrivalStalledError&) {
    ADD_FAILURE() << "damage taken for a stall";
  } catch (const ArchiveError&) {
  }
}

} // namespace
} // namespace solvane
