// The space a planned run needs, worked out before anything is fetched.
#include "app/SpaceCheck.h"

#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <limits>

namespace solvane {
namespace {

// Builds one catalogue entry. A case passes -1 as the unpacked size when the catalogue states
// none, and the estimate then uses the archive size in its place.
TModule Module(const char* name, bool selected, qint64 archive, qint64 unpacked) {
  TModule m;
  m.name = QString::fromLatin1(name);
  m.selected = selected;
  m.Size = archive;
  m.UnpackedSize = unpacked;
  return m;
}

TFile Download(const char* name, qint64 size) {
  TFile f;
  f.FileName = QString::fromLatin1(name);
  f.size = size;
  return f;
}

// The need is the sum of every queued download, the largest download once more, and the unpacked
// sizes less the module bytes already in the target. The first case gives 400 + 300 + 1400 = 2100.
// The subtraction stops at zero: 1500 bytes present against 1000 unpacked leave 0, not -500.
TEST(SpaceCheck, DownloadsCountInFullAndUnpackedFilesLessWhatIsPresent) {
  test::Sandbox sandbox;
  const QString target = sandbox.path() + "solvane/";
  struct Case {
    const char* what;
    TModules modules;
    TFiles downloads;
    // Cases without an animation pass -1. With 700, the archive queued at size 0 also counts as
    // 700 and becomes the largest download, so that case comes to 3400.
    qint64 animationUnpacked;
    QByteArray present;      // bytes of one installed file
    QByteArray userDatabase; // bytes in database/, never counted as present
    qint64 needed;
  };
  const std::vector<Case> cases = {
      {"fresh: two selected modules, one unselected, the largest download joined once more",
       {Module("kernel", true, 300, 1000), Module("sdk", true, 100, 400), Module("extra", false, 50, 99999)},
       {Download("kernel_win32_en.7z", 300), Download("sdk_win32_en.7z", 100)}, -1, {}, {},
       300 + 100 + 300 + 1000 + 400},
      {"the animation archive, queued without a size, counts as large as the animation",
       {Module("kernel", true, 300, 1000)}, {Download("brain.wmv.7z", 0), Download("kernel_win32_en.7z", 300)}, 700,
       {}, {}, 700 + 300 + 700 + 1000 + 700},
      {"a catalogue without unpacked sizes counts each module as large as its archive",
       {Module("kernel", true, 300, -1)}, {Download("kernel_win32_en.7z", 300)}, -1, {}, {}, 300 + 300 + 300},
      {"a repair: the files present are subtracted, the user's database is not",
       {Module("kernel", true, 300, 1000)}, {Download("modules/kernel/a.bin.7z", 20)}, -1, QByteArray(900, 'x'),
       QByteArray(5000, 'd'), 20 + 20 + (1000 - 900)},
      {"figures beyond belief hold at the largest count instead of wrapping to room to spare",
       {Module("kernel", true, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max())},
       {Download("kernel_win32_en.7z", std::numeric_limits<qint64>::max())}, std::numeric_limits<qint64>::max(), {},
       {}, std::numeric_limits<qint64>::max()},
      {"more present than the modules hold: the downloads alone", {Module("kernel", true, 300, 1000)},
       {Download("modules/kernel/a.bin.7z", 20)}, -1, QByteArray(1500, 'x'), {}, 20 + 20},
  };
  for (const Case& c : cases) {
    // The cases share one target, so a module file left by the case before would count as present
    // and lower the next figure.
    QDir(target).removeRecursively();
    if (!c.present.isEmpty()) sandbox.write("solvane/modules/kernel/a.bin", c.present);
    if (!c.userDatabase.isEmpty()) sandbox.write("solvane/database/logs/installlog.html", c.userDatabase);
    const SpaceEstimate e = EstimateSpace({c.modules, c.downloads, c.animationUnpacked, target});
    EXPECT_EQ(e.Needed(), c.needed) << c.what;
    // In the repair case this is 900, although 5000 more bytes lie under database/.
    EXPECT_EQ(e.present, qint64(c.present.size())) << c.what;
  }
}

TEST(SpaceCheck, FreeBytesOfAFolderNotYetMadeAreThoseOfItsFileSystem) {
  test::Sandbox sandbox;
  const qint64 here = FreeBytes(sandbox.path());
  ASSERT_GT(here, 0);
  // Same file system: the figures differ only by what others wrote meanwhile.
  const qint64 below = FreeBytes(sandbox.path() + "not/made/yet/solvane/");
  EXPECT_GT(below, 0);
  // The added 1 keeps the bound above zero when the integer division yields 0; otherwise even
  // equal figures would fail the strict comparison.
  EXPECT_LT(std::llabs(below - here), here / 10 + 1);
}

} // namespace
} // namespace solvane
