// What the catalogue lets one archive write: its unpacked figure with a small
// margin, and nothing over the installer's own files.
#include "app/ArchiveLimits.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <limits>

namespace solvane {
namespace {

TModule Module(const char* name, const char* group, bool selected, qint64 unpacked) {
  TModule m;
  m.name = QString::fromLatin1(name);
  m.group = QString::fromLatin1(group);
  m.selected = selected;
  m.UnpackedSize = unpacked;
  return m;
}

TEST(ArchiveLimits, EachArchiveIsBoundByTheFigureOfWhatItHolds) {
  const TModules modules = {Module("kernel", "CORE", true, 2000000), Module("agent", "TOOLS", true, 500),
                            Module("robo", "AVATARS", true, 70), Module("sdk", "TOOLS", true, 9000),
                            Module("extra", "TOOLS", false, 1)};
  const struct {
    const char* file;
    qint64 figure;
  } cases[] = {
      {"brain.wmv.7z", 123},
      {"kernel_win32_en.7z", 2000000},
      {"KERNEL_WIN32_EN.7z", 2000000},
      {"kernel_win32_pt.7z", 2000000 + 500 + 70 + 9000}, // not this run's language: no module's archive
      {"modules/kernel/bin/win32/kernel.exe.7z", 2000000},
      {"modules/agent/a.dll.7z", 500},
      {"modules/agent/characters/robo/robo.dat.7z", 70}, // the deepest folder holding it
      {"sdk/include/x.h.7z", 9000},
      {"modules/extra/x.7z", 2000000 + 500 + 70 + 9000}, // an unselected module's folder counts for nothing
      {"solvane.exe.7z", 2000000 + 500 + 70 + 9000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(UnpackedFigure(modules, 123, "EN", c.file), c.figure);
  }
  // A catalogue without figures bounds nothing.
  EXPECT_EQ(UnpackedFigure({Module("kernel", "CORE", true, -1)}, -1, "EN", "kernel_win32_en.7z"), -1);
  EXPECT_EQ(UnpackedFigure({Module("kernel", "CORE", true, -1)}, -1, "EN", "solvane.exe.7z"), -1);
  EXPECT_EQ(UnpackedFigure({}, -1, "EN", "brain.wmv.7z"), -1);
  EXPECT_EQ(UnpackedFigure({}, 5, "EN", "solvane.exe.7z"), -1);

  EXPECT_EQ(UnpackedBound(-1), -1);
  EXPECT_EQ(UnpackedBound(0), 65536);
  EXPECT_EQ(UnpackedBound(2000000), 2000000 + 20000 + 65536);
  EXPECT_EQ(UnpackedBound(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max());
}

TEST(ArchiveLimits, TheInstallersOwnFilesAreReserved) {
  const QList<QByteArray> fixed = {"install.xml", "database/logs/installlog.html", "database/logs/report.html",
                                   "database/install-record.txt"};
  EXPECT_EQ(InstallerOwnPaths("/d/solvane/", ""), fixed);
  EXPECT_EQ(InstallerOwnPaths("/d/solvane/", "/d/solvane/./modules/../out.json"), fixed + QList<QByteArray>{"out.json"});
  EXPECT_EQ(InstallerOwnPaths("/d/solvane/", "/d/other/out.json"), fixed);
  EXPECT_EQ(InstallerOwnPaths("/d/solvane/", "/d/solvane-2/out.json"), fixed);
  const ExtractionLimits limits = LimitsForArchive({Module("kernel", "CORE", true, 100)}, -1, "EN",
                                                   "kernel_win32_en.7z", fixed);
  EXPECT_EQ(limits.reserved, fixed);
  EXPECT_EQ(limits.maxUnpacked, UnpackedBound(100));
}

} // namespace
} // namespace solvane
