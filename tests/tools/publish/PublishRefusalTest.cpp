// What the publisher refuses, and that a refusal writes nothing.
#include "PublishFixture.h"

#include "support/Sandbox.h"
#include "tools/publish/PublishError.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace solvane::test {
namespace {

// Publishes and expects a PublishError whose message holds every fragment;
// the output folder must stay empty.
void ExpectRefused(const Sandbox& box, const QStringList& fragments) {
  PublishOptions options;
  options.productDir = box.file(QStringLiteral("product/"));
  options.outDir = box.file(QStringLiteral("out/"));
  try {
    Publish(options);
    ADD_FAILURE() << "published although it should have refused";
  } catch (const PublishError& e) {
    for (const QString& fragment : fragments)
      EXPECT_TRUE(e.message().contains(fragment)) << e.what() << "\n  lacks: " << fragment.toStdString();
  }
  EXPECT_TRUE(ListFiles(options.outDir).isEmpty()) << "a refused publish wrote files";
}

TEST(PublishRefusalTest, ProductPathsTheInstallerCannotServe) {
  struct Case {
    const char* path; // below the kernel module's folder
    const char* reason;
  } cases[] = {
      {"modules/kernel/Bin/tool.exe", "capital letters"},
      {"modules/kernel/README", "capital letters"},
      {"modules/kernel/read me.txt", "character ' '"},
      {"modules/kernel/a#b.txt", "character '#'"},
      {"modules/kernel/100%.txt", "character '%'"},
      {"modules/kernel/a&b.txt", "character '&'"},
      {"modules/kernel/canção.txt", "character 'ç'"},
      {"modules/kernel/data.7z.bak", "\".7z\""},
      {"modules/kernel/old.7z", "\".7z\""},
      {"brain.wmv", "animation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Sandbox box;
    WriteSmallProduct(box.file(QStringLiteral("product/")));
    box.write(QStringLiteral("product/kernel/") + QString::fromUtf8(c.path), "x");
    ExpectRefused(box, {QStringLiteral("kernel/") + QString::fromUtf8(c.path), QString::fromUtf8(c.reason)});
  }
}

TEST(PublishRefusalTest, SymbolicLinksAndClashingPaths) {
  {
    SCOPED_TRACE("symbolic link");
    Sandbox box;
    WriteSmallProduct(box.file(QStringLiteral("product/")));
    ASSERT_TRUE(QFile::link(box.file(QStringLiteral("product/sdk/sdk/include/solvane.h")),
                            box.file(QStringLiteral("product/sdk/sdk/include/link.h"))));
    ExpectRefused(box, {QStringLiteral("sdk/sdk/include/link.h"), QStringLiteral("symbolic link")});
  }
  {
    SCOPED_TRACE("one path, two contents");
    Sandbox box;
    WriteSmallProduct(box.file(QStringLiteral("product/")));
    box.write(QStringLiteral("product/sdk/modules/kernel/data/memory.db"), "other bytes");
    ExpectRefused(box, {QStringLiteral("kernel"), QStringLiteral("sdk"), QStringLiteral("modules/kernel/data/memory.db"),
                        QStringLiteral("different contents")});
  }
  {
    SCOPED_TRACE("an update archive on a module archive's name");
    Sandbox box;
    WriteSmallProduct(box.file(QStringLiteral("product/")));
    box.write(QStringLiteral("product/sdk/kernel_win32_en"), "x");
    ExpectRefused(box, {QStringLiteral("kernel_win32_en.7z"), QStringLiteral("would both be published")});
  }
}

TEST(PublishRefusalTest, MediaFolderInsideTheChannel) {
  Sandbox box;
  WriteSmallProduct(box.file(QStringLiteral("product/")));
  PublishOptions options;
  options.productDir = box.file(QStringLiteral("product/"));
  options.outDir = box.file(QStringLiteral("out/"));
  options.mediaDir = box.file(QStringLiteral("out/release/install/media"));
  EXPECT_THROW(Publish(options), PublishError) << "pruning the channel would delete the media";
  EXPECT_TRUE(ListFiles(options.outDir).isEmpty());
}

TEST(PublishRefusalTest, ManifestsThatWouldMisleadTheInstaller) {
  struct Case {
    const char* label;
    const char* from; // text of the fixture's manifest
    const char* to;
    const char* reason;
  } cases[] = {
      {"missing caption", "caption.ES = Núcleo\n", "", "no caption.ES"},
      {"missing info", "info.PT = Vozes\n", "", "no info.PT"},
      {"capital module name", "[module sdk]", "[module Sdk]", "lower-case"},
      {"short version", "version = 3.1.4.1", "version = 3.1", "four dot-separated numbers"},
      {"text closing its element", "info.EN = Kit", "info.EN = Kit</EN>more", "would end its element"},
      {"text opening a container", "info.ES = Kit", "info.ES = a <INFO> b", "would end its element"},
      {"value with a tag", "group = developer", "group = <b>dev</b>", "may not contain"},
      {"only names nothing", "only.PT = modules/agent/voices/languages/ptb/", "only.PT = modules/agent/voices/languages/xx/",
       "not in its folder"},
      {"db names nothing", "db = modules/kernel/data/memory.db", "db = modules/kernel/data/none.db", "not a file"},
      {"unknown key", "platforms = win32", "colour = red", "unknown key \"colour\""},
      {"bad flag", "selected = false", "selected = maybe", "true or false"},
      {"flag as yes", "selected = false", "selected = yes", "true or false"},
      {"flag as a number", "installation = true", "installation = 1", "true or false"},
      {"language the installer does not offer", "languages = EN,PT", "languages = EN,DE", "EN, PT or ES"},
      {"language code in lower case that is not offered", "languages = EN,PT", "languages = en,fr", "\"fr\""},
      {"text for an unlisted language", "info.PT = Mais", "info.PT = Mais\ninfo.ES = Más", "does not list"},
      {"module twice", "[module extras]", "[module sdk]", "described twice"},
      {"missing module folder", "[module extras]", "[module ghost]", "ghost"},
      {"missing animation", "animation = video/brain.wmv", "animation = video/none.wmv", "animation"},
      {"value outside a section", "# fixture\n", "stray = 1\n", "before the first section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    WriteSmallProduct(box.file(QStringLiteral("product/")));
    QString manifest = SmallProductManifest();
    ASSERT_TRUE(manifest.contains(QString::fromUtf8(c.from)));
    manifest.replace(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
    box.write(QStringLiteral("product/product.ini"), manifest.toUtf8());
    ExpectRefused(box, {QString::fromUtf8(c.reason)});
  }
}

struct PublisherRun {
  int exitCode = -1;
  QString out, err;
};

PublisherRun RunPublisher(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(SOLVANE_PUBLISH_EXE), arguments);
  PublisherRun run;
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished(5000);
    ADD_FAILURE() << "solvane-publish did not finish";
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

TEST(PublishCommandLineTest, ExitCodesAndMessages) {
  Sandbox box;
  WriteSmallProduct(box.file(QStringLiteral("product/")));
  const QString product = box.file(QStringLiteral("product"));
  const QString out = box.file(QStringLiteral("out"));

  const PublisherRun help = RunPublisher({QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* word : {"PRODUCT_DIR", "OUT_DIR", "--channel", "--offline", "--maintenance", "--version", "product.ini"})
    EXPECT_TRUE(help.out.contains(QString::fromLatin1(word))) << word;

  EXPECT_EQ(RunPublisher({product}).exitCode, 2);
  EXPECT_EQ(RunPublisher({product, out, QStringLiteral("--maintenance"), QStringLiteral("closed")}).exitCode, 2);

  const PublisherRun published = RunPublisher({product, out, QStringLiteral("--channel"), QStringLiteral("beta"),
                                      QStringLiteral("--maintenance"), QStringLiteral("blocked"), QStringLiteral("--quiet")});
  EXPECT_EQ(published.exitCode, 0) << published.err.toStdString();
  EXPECT_TRUE(ReadBytes(out + QStringLiteral("/maintenance.xml")).contains("<status>blocked</status>"));
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/beta/install/idxmodules.xml")));
  EXPECT_TRUE(published.out.contains(QStringLiteral("Published channel beta")));

  box.write(QStringLiteral("product/agent/modules/agent/Voices.txt"), "x");
  const PublisherRun refused = RunPublisher({product, box.file(QStringLiteral("out2"))});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("agent/modules/agent/Voices.txt"))) << refused.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(box.file(QStringLiteral("out2"))));
}

} // namespace
} // namespace solvane::test
