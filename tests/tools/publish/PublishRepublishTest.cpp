// Same input, same bytes; a re-publish touches only what changed and drops
// what no longer belongs.
#include "PublishFixture.h"

#include "support/Sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace solvane::test {
namespace {

const QDateTime kOld(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

// Sets the modification time of every file below root.
void AgeAll(const QString& root, const QDateTime& when) {
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  }
}

// Files below root whose modification time is no longer `when`, relative.
QStringList TouchedSince(const QString& root, const QDateTime& when) {
  QStringList touched;
  for (const QString& f : ListFiles(root))
    if (QFileInfo(root + f).lastModified() != when) touched.append(f);
  return touched;
}

QStringList RelativeTo(const QString& root, QStringList paths) {
  for (QString& p : paths) p = p.mid(QDir(root).absolutePath().size() + 1);
  paths.sort();
  return paths;
}

TEST(PublishRepublishTest, SameInputGivesTheSameBytes) {
  Sandbox box;
  const QString first = box.file(QStringLiteral("first/"));
  const QString second = box.file(QStringLiteral("second/"));
  WriteSmallProduct(first);
  WriteSmallProduct(second);
  AgeAll(second, QDateTime(QDate(2015, 6, 1), QTime(12, 0), QTimeZone::utc())); // times must not leak into the output

  PublishOrFail(first, box.file(QStringLiteral("out1/")), box.file(QStringLiteral("media1/")), 1);
  PublishOrFail(second, box.file(QStringLiteral("out2/")), box.file(QStringLiteral("media2/")), 4);

  for (const auto& [a, b] : {std::pair{QStringLiteral("out1/"), QStringLiteral("out2/")},
                             std::pair{QStringLiteral("media1/"), QStringLiteral("media2/")}}) {
    const QStringList files = ListFiles(box.file(a));
    ASSERT_FALSE(files.isEmpty());
    ASSERT_EQ(files, ListFiles(box.file(b)));
    for (const QString& f : files)
      EXPECT_EQ(ReadBytes(box.file(a + f)), ReadBytes(box.file(b + f))) << f.toStdString();
  }
}

class RepublishTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteSmallProduct(product());
    PublishOrFail(product(), out(), media());
    AgeAll(out(), kOld);
    AgeAll(media(), kOld);
  }
  QString product() const { return box.file(QStringLiteral("product/")); }
  QString out() const { return box.file(QStringLiteral("out/")); }
  QString media() const { return box.file(QStringLiteral("media/")); }

  Sandbox box;
};

TEST_F(RepublishTest, UnchangedInputWritesNothing) {
  const PublishReport report = PublishOrFail(product(), out(), media());
  EXPECT_TRUE(report.written.isEmpty()) << report.written.join(u' ').toStdString();
  EXPECT_TRUE(report.removed.isEmpty());
  EXPECT_EQ(report.unchanged.size(), ListFiles(out()).size() + ListFiles(media()).size());
  EXPECT_TRUE(TouchedSince(out(), kOld).isEmpty());
  EXPECT_TRUE(TouchedSince(media(), kOld).isEmpty());
}

TEST_F(RepublishTest, AChangedFileRewritesOnlyWhatDescribesOrCarriesIt) {
  const QString voice =
      QStringLiteral("modules/agent/voices/languages/enu/speech/components/synth_samantha_full_vssq5_f22.dat");
  QFile file(product() + QStringLiteral("agent/") + voice);
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write(PseudoRandom(2000, 42));
  file.close();

  const PublishReport report = PublishOrFail(product(), out(), media());

  // Its update archive, the EN archive of its module, the module's EN file
  // list and the catalogue, whose EN size of the module changed.
  QStringList server{QStringLiteral("release/install/agent_win32_en.7z"), QStringLiteral("release/install/idxmodules.xml"),
                     QStringLiteral("release/update/idxmodules.xml"), QStringLiteral("release/update/") + voice + QStringLiteral(".7z"),
                     QStringLiteral("release/update/modules/agent/agent_win32_en.xml")};
  server.sort();
  QStringList onMedia{QStringLiteral("agent_win32_en.7z"), QStringLiteral("idxmodules.xml"), voice + QStringLiteral(".7z"),
                      QStringLiteral("modules/agent/agent_win32_en.xml")};
  onMedia.sort();
  EXPECT_EQ(TouchedSince(out(), kOld), server);
  EXPECT_EQ(TouchedSince(media(), kOld), onMedia);
  EXPECT_EQ(report.written.size(), server.size() + onMedia.size());
  EXPECT_TRUE(report.removed.isEmpty());
}

TEST_F(RepublishTest, FilesThatNoLongerBelongLeaveTheChannelButNotTheMedia) {
  ASSERT_TRUE(QFile::remove(product() + QStringLiteral("sdk/sdk/include/solvane.h")));
  box.write(QStringLiteral("out/release/install/stray.txt"), "left by hand");

  const PublishReport report = PublishOrFail(product(), out(), media());

  EXPECT_EQ(RelativeTo(out(), report.removed),
            (QStringList{QStringLiteral("release/install/stray.txt"), QStringLiteral("release/update/sdk/include/solvane.h.7z")}));
  EXPECT_FALSE(QFileInfo::exists(out() + QStringLiteral("release/update/sdk/include"))) << "emptied folders go too";
  // The media folder also holds the installer, so nothing is deleted there.
  EXPECT_TRUE(QFileInfo::exists(media() + QStringLiteral("sdk/include/solvane.h.7z")));
  EXPECT_FALSE(ReadBytes(out() + QStringLiteral("release/update/sdk/sdk_win32_en.xml")).contains("solvane.h"));
}

} // namespace
} // namespace solvane::test
