// The sample product: its generator runs, it publishes, and the program of
// its core module records that it was started.
#include "PublishFixture.h"

#include "support/Sandbox.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

namespace solvane::test {
namespace {

qint64 TreeBytes(const QString& root) {
  qint64 total = 0;
  for (const QString& f : ListFiles(root)) total += QFileInfo(root + f).size();
  return total;
}

// Runs the sample script into `product`.
void GenerateSample(const QString& product) {
  QProcess generate;
  generate.start(QStringLiteral("/bin/sh"), {QStringLiteral(SOLVANE_SAMPLE_SCRIPT), product});
  ASSERT_TRUE(generate.waitForFinished(120000));
  ASSERT_EQ(generate.exitCode(), 0) << generate.readAllStandardError().toStdString();
}

TEST(SampleProductTest, GeneratesPublishesAndItsKernelRecordsItsStart) {
  Sandbox box;
  const QString product = box.file(QStringLiteral("sample/"));
  ASSERT_NO_FATAL_FAILURE(GenerateSample(product));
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

constexpr qsizetype kFrameBytes = 240 * 240 * 3;

// The RGB bytes of every frame of a 240 x 240 video, one after another,
// decoded by one run of ffmpeg.
QByteArray Frames(const QString& video) {
  QProcess decode;
  decode.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"),
                video, QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                QStringLiteral("rgb24"), QStringLiteral("-")});
  if (!decode.waitForFinished(60000)) {
    decode.kill();
    decode.waitForFinished(5000);
    return {};
  }
  return decode.readAllStandardOutput();
}

struct Rgb {
  int r, g, b;
};

Rgb Pixel(const QByteArray& rgb, int x, int y) {
  const qsizetype at = (qsizetype(y) * 240 + x) * 3;
  return {quint8(rgb[at]), quint8(rgb[at + 1]), quint8(rgb[at + 2])};
}

// Within what the video's compression changes of a drawn colour.
bool Near(const Rgb& seen, const Rgb& drawn) {
  return std::abs(seen.r - drawn.r) <= 24 && std::abs(seen.g - drawn.g) <= 24 && std::abs(seen.b - drawn.b) <= 24;
}

// The sample's animation is a short, small video of the assistant: her face
// and hair where they are drawn, her eyes open at first and closed in the
// blink, her mouth moving.
TEST(SampleProductTest, TheAnimationShowsTheAssistantBlinkingAndTalking) {
  if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) GTEST_SKIP() << "no ffmpeg: the sample has a placeholder";
  Sandbox box;
  const QString product = box.file(QStringLiteral("sample/"));
  ASSERT_NO_FATAL_FAILURE(GenerateSample(product));
  const QString video = product + QStringLiteral("brain.wmv");
  EXPECT_LT(QFileInfo(video).size(), 100 * 1024);

  const Rgb skin{240, 212, 196}, hair{32, 52, 92}, eyeWhite{250, 250, 250}, black{0, 0, 0};
  const QByteArray frames = Frames(video);
  ASSERT_EQ(frames.size(), 30 * kFrameBytes) << "three seconds at ten frames a second";
  const auto frame = [&frames](int n) { return frames.mid(n * kFrameBytes, kFrameBytes); };
  const QByteArray first = frame(0);
  const QByteArray blink = frame(15);  // 1.5 s
  const QByteArray talking = frame(7);  // 0.7 s: the mouth wide open
  const QByteArray closed = frame(4);  // 0.4 s: the mouth closed
  EXPECT_TRUE(Near(Pixel(first, 120, 135), skin)) << "the face";
  EXPECT_TRUE(Near(Pixel(first, 56, 180), hair)) << "the hair";
  EXPECT_TRUE(Near(Pixel(first, 95, 118), eyeWhite)) << "an open eye";
  EXPECT_TRUE(Near(Pixel(blink, 95, 114), skin)) << "a closed eye";
  EXPECT_TRUE(Near(Pixel(talking, 120, 149), {180, 90, 100})) << "an open mouth";
  EXPECT_TRUE(Near(Pixel(closed, 120, 149), skin)) << "a closed mouth";
  EXPECT_TRUE(Near(Pixel(first, 2, 2), black)) << "a dark background";
}

} // namespace
} // namespace solvane::test
