// The sample product: its generator runs, it publishes, and the program of
// its core module records that it was started.
#include "PublishFixture.h"

#include "support/Sandbox.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace solvane::test {
namespace {

qint64 TreeBytes(const QString& root) {
  qint64 total = 0;
  for (const QString& f : ListFiles(root)) total += QFileInfo(root + f).size();
  return total;
}

TEST(SampleProductTest, GeneratesPublishesAndItsKernelRecordsItsStart) {
  Sandbox box;
  const QString product = box.file(QStringLiteral("sample/"));
  QProcess generate;
  generate.start(QStringLiteral("/bin/sh"), {QStringLiteral(SOLVANE_SAMPLE_SCRIPT), product});
  ASSERT_TRUE(generate.waitForFinished(120000));
  ASSERT_EQ(generate.exitCode(), 0) << generate.readAllStandardError().toStdString();
  EXPECT_LT(TreeBytes(product), 5 * 1024 * 1024) << "the sample stays small";

  const QString out = box.file(QStringLiteral("out/"));
  const PublishReport report = PublishOrFail(product, out);
  EXPECT_TRUE(report.warnings.isEmpty()) << report.warnings.join(u'\n').toStdString();
  const QString install = out + QStringLiteral("release/install/");

  const QString target = box.file(QStringLiteral("target/"));
  const TModules modules = ReadCatalog(install, target, QStringLiteral("EN"));
  QStringList names, unselected;
  for (const TModule& m : modules) {
    names.append(m.name);
    if (!m.selected) unselected.append(m.name);
    if (m.name == u"liora") {
      EXPECT_EQ(m.group, QStringLiteral("AVATARS"));
    }
  }
  EXPECT_EQ(names, (QStringList{QStringLiteral("kernel"), QStringLiteral("agent"), QStringLiteral("liora"),
                                QStringLiteral("sdk"), QStringLiteral("tutorial")}));
  EXPECT_EQ(unselected, QStringList{QStringLiteral("tutorial")});

  // A fresh English installation by hand: the animation and the selected modules.
  Unpack(install + QStringLiteral("brain.wmv.7z"), target);
  for (const TModule& m : modules)
    if (m.selected) Unpack(install + m.name + QStringLiteral("_win32_en.7z"), target);
  const QString voices = target + QStringLiteral("modules/agent/voices/");
  EXPECT_TRUE(QFileInfo::exists(voices + QStringLiteral("common/speech/components/vautov5_sapi5.dll")));
  EXPECT_TRUE(QFileInfo::exists(voices + QStringLiteral("languages/enu/speech/components/synth_samantha_full_vssq5_f22.dat")));
  EXPECT_FALSE(QFileInfo::exists(voices + QStringLiteral("languages/ptb"))) << "the PT voice is in the PT archive only";
  EXPECT_GT(QFileInfo(target + QStringLiteral("brain.wmv")).size(), 0);
  // The catalogue reader copied its icon, but its files were not installed.
  EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("modules/tutorial/images/icon.png")));
  EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("modules/tutorial/lessons")));

  const QString portuguese = box.file(QStringLiteral("pt/"));
  Unpack(install + QStringLiteral("agent_win32_pt.7z"), portuguese);
  EXPECT_TRUE(QFileInfo::exists(portuguese +
                                QStringLiteral("modules/agent/voices/languages/ptb/speech/components/synth_raquel_full_vssq5_f22.dat")));

  const QString kernel = target + QStringLiteral("modules/kernel/bin/win32/kernel.exe");
  ASSERT_TRUE(QFileInfo(kernel).isExecutable());
  const QString mark = box.file(QStringLiteral("kernel-mark.txt"));
  QProcess start;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("SOLVANE_KERNEL_MARK"), mark);
  start.setProcessEnvironment(environment);
  start.start(kernel, {QStringLiteral("--from-test")});
  ASSERT_TRUE(start.waitForFinished(30000));
  EXPECT_EQ(start.exitCode(), 0);
  const QString recorded = QString::fromUtf8(ReadBytes(mark));
  EXPECT_TRUE(recorded.startsWith(QStringLiteral("started "))) << recorded.toStdString();
  EXPECT_TRUE(recorded.contains(QStringLiteral("--from-test")));

  // The program the desktop entry points to starts the core too.
  const QString desktopProgram = target + QStringLiteral("solvane.exe");
  ASSERT_TRUE(QFileInfo(desktopProgram).isExecutable());
  QProcess launch;
  launch.setProcessEnvironment(environment);
  launch.start(desktopProgram, {QStringLiteral("--from-desktop")});
  ASSERT_TRUE(launch.waitForFinished(30000));
  EXPECT_EQ(launch.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(ReadBytes(mark)).contains(QStringLiteral("--from-desktop")));
}

} // namespace
} // namespace solvane::test
