// The channel's files lie where the installer asks for them, and its
// catalogue reads back through the installer's own reader.
#include "PublishFixture.h"

#include "support/Sandbox.h"
#include "tools/publish/PublishError.h"

#include <QDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace solvane::test {
namespace {

class PublishLayoutTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteSmallProduct(product());
    report = PublishOrFail(product(), out(), media());
  }
  QString product() const { return box.file(QStringLiteral("product/")); }
  QString out() const { return box.file(QStringLiteral("out/")); }
  QString media() const { return box.file(QStringLiteral("media/")); }
  QString install() const { return out() + QStringLiteral("release/install/"); }
  QString update() const { return out() + QStringLiteral("release/update/"); }

  Sandbox box;
  PublishReport report;
};

QStringList Prefixed(const QString& prefix, const QStringList& paths) {
  QStringList result;
  for (const QString& p : paths) result.append(prefix + p);
  return result;
}

TEST_F(PublishLayoutTest, WritesTheChannelWhereTheInstallerLooks) {
  const QStringList shared{QStringLiteral("agent.png"),        QStringLiteral("brain.wmv.7z"),
                           QStringLiteral("extras.png"),       QStringLiteral("idxmodules.xml"),
                           QStringLiteral("installversion.xml"), QStringLiteral("liora/icon.png"),
                           QStringLiteral("sdk.png")};
  QStringList installFiles = shared;
  for (const char* archive : {"agent_win32_en.7z", "agent_win32_pt.7z", "agent_win32_es.7z", "extras_win32_en.7z",
                              "extras_win32_pt.7z", "kernel_win32_en.7z", "kernel_win32_pt.7z", "kernel_win32_es.7z",
                              "liora_win32_en.7z", "liora_win32_pt.7z", "liora_win32_es.7z", "sdk_win32_en.7z",
                              "sdk_win32_pt.7z", "sdk_win32_es.7z"})
    installFiles.append(QString::fromLatin1(archive));
  QStringList updateFiles = shared;
  for (const FixtureFile& f : SmallProductFiles()) updateFiles.append(f.path + QStringLiteral(".7z"));
  for (const char* list :
       {"modules/kernel/kernel_win32_en.xml", "modules/kernel/kernel_win32_pt.xml", "modules/kernel/kernel_win32_es.xml",
        "modules/agent/agent_win32_en.xml", "modules/agent/agent_win32_pt.xml", "modules/agent/agent_win32_es.xml",
        "modules/agent/characters/liora/liora_win32_en.xml", "modules/agent/characters/liora/liora_win32_pt.xml",
        "modules/agent/characters/liora/liora_win32_es.xml", "sdk/sdk_win32_en.xml", "sdk/sdk_win32_pt.xml",
        "sdk/sdk_win32_es.xml", "modules/extras/extras_win32_en.xml", "modules/extras/extras_win32_pt.xml"})
    updateFiles.append(QString::fromLatin1(list));

  QStringList server = Prefixed(QStringLiteral("release/install/"), installFiles) +
                       Prefixed(QStringLiteral("release/update/"), updateFiles);
  server.append(QStringLiteral("maintenance.xml"));
  server.sort();
  EXPECT_EQ(ListFiles(out()), server);

  QStringList mediaFiles = installFiles + updateFiles;
  mediaFiles.sort();
  mediaFiles.removeDuplicates();
  EXPECT_EQ(ListFiles(media()), mediaFiles);

  for (const QString& folder : {install(), update(), media()}) {
    SCOPED_TRACE(folder.toStdString());
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("idxmodules.xml")), ReadBytes(install() + QStringLiteral("idxmodules.xml")));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("brain.wmv.7z")), ReadBytes(install() + QStringLiteral("brain.wmv.7z")));
  }
  EXPECT_EQ(report.written.size(), server.size() + mediaFiles.size());
}

struct ExpectedModule {
  const char* name;
  const char* group;
  bool selected;
  const char* captionPT;
};

TEST_F(PublishLayoutTest, CatalogueReadsBackThroughTheInstallersReader) {
  const ExpectedModule all[] = {{"kernel", "CORE", true, "Núcleo"},
                                {"agent", "AGENT", true, "Agente"},
                                {"liora", "AVATARS", true, "Liora"},
                                {"sdk", "DEVELOPER", true, "SDK"},
                                {"extras", "EXTRAS", false, "Extras"}};
  for (const QString& language : {QStringLiteral("EN"), QStringLiteral("PT"), QStringLiteral("ES")}) {
    for (const QString& base : {install(), media()}) {
      SCOPED_TRACE((language + u' ' + base).toStdString());
      const QString target = box.file(QStringLiteral("target-%1-%2/").arg(language).arg(base == media()));
      const TModules modules = ReadCatalog(base, target, language);

      QStringList names;
      for (const TModule& m : modules) names.append(m.name);
      QStringList expectedNames{QStringLiteral("kernel"), QStringLiteral("agent"), QStringLiteral("liora"),
                                QStringLiteral("sdk")};
      if (language != u"ES") expectedNames.append(QStringLiteral("extras")); // EN and PT only
      ASSERT_EQ(names, expectedNames);

      for (qsizetype i = 0; i < modules.size(); ++i) {
        const TModule& m = modules[i];
        const ExpectedModule& e = all[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(m.group, QString::fromUtf8(e.group));
        EXPECT_EQ(m.selected, e.selected);
        EXPECT_EQ(m.Size, QFileInfo(install() + m.name + QStringLiteral("_win32_") + language.toLower() +
                                    QStringLiteral(".7z"))
                              .size());
        EXPECT_FALSE(m.Caption.isEmpty());
        EXPECT_FALSE(m.info.isEmpty());
        if (language == u"PT") {
          EXPECT_EQ(m.Caption, QString::fromUtf8(e.captionPT));
        }
      }
      if (language == u"EN") {
        EXPECT_EQ(modules[0].info, QStringLiteral("The <b>core</b>."));
        EXPECT_EQ(modules[1].info, QStringLiteral("Voices & speech; 100% = fine"));
        EXPECT_EQ(modules[1].dependences, QStringLiteral("kernel"));
      }

      // The reader copied each icon from the channel into the module's folder.
      const QList<FixtureFile> files = SmallProductFiles();
      for (const char* icon : {"modules/agent/images/icon.png", "modules/agent/characters/liora/icon.png",
                               "sdk/images/icon.png"}) {
        const QString path = QString::fromLatin1(icon);
        const auto source =
            std::find_if(files.cbegin(), files.cend(), [&](const FixtureFile& f) { return f.path == path; });
        EXPECT_EQ(ReadBytes(target + path), source->bytes) << icon;
      }
    }
  }
}

TEST(PublishDocumentsTest, MaintenanceStatusAndInstallerVersion) {
  struct Case {
    const char* label;
    bool blocked;
    QString reason;
    QString optionVersion;
    QString manifestVersion; // replaces the fixture's "3.1.4.1"; empty drops the line
    QString expectedStatus;
    QString expectedVersion;
  } cases[] = {
      {"open, manifest version", false, {}, {}, QStringLiteral("3.1.4.1"), QStringLiteral("open"), QStringLiteral("3.1.4.1")},
      {"blocked with reason", true, QStringLiteral("Moving <servers> & disks"), {}, QStringLiteral("3.1.4.1"),
       QStringLiteral("blocked"), QStringLiteral("3.1.4.1")},
      {"option wins", false, {}, QStringLiteral("9.0.0.7"), QStringLiteral("3.1.4.1"), QStringLiteral("open"),
       QStringLiteral("9.0.0.7")},
      {"fallback without either", false, {}, {}, {}, QStringLiteral("open"), QStringLiteral("2.0.0.5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    const QString product = box.file(QStringLiteral("product/"));
    WriteSmallProduct(product);
    CutTheLargeFile(product);
    QString manifest = SmallProductManifest();
    manifest.replace(QStringLiteral("version = 3.1.4.1\n"),
                     c.manifestVersion.isEmpty() ? QString() : QStringLiteral("version = ") + c.manifestVersion + u'\n');
    box.write(QStringLiteral("product/product.ini"), manifest.toUtf8());

    PublishOptions options;
    options.productDir = product;
    options.outDir = box.file(QStringLiteral("out"));
    options.blocked = c.blocked;
    options.reason = c.reason;
    options.version = c.optionVersion;
    options.fallbackVersion = QStringLiteral("2.0.0.5");
    Publish(options);

    // Read as the installer does: the text between the first "<status>" and
    // the next "</status>"; the version trimmed.
    const QString maintenance = QString::fromUtf8(ReadBytes(box.file(QStringLiteral("out/maintenance.xml"))));
    const qsizetype from = maintenance.indexOf(QStringLiteral("<status>")) + 8;
    EXPECT_EQ(maintenance.mid(from, maintenance.indexOf(QStringLiteral("</status>"), from) - from), c.expectedStatus);
    if (!c.reason.isEmpty()) {
      EXPECT_TRUE(maintenance.contains(c.reason.toHtmlEscaped()));
    }
    for (const char* folder : {"out/release/install/", "out/release/update/"})
      EXPECT_EQ(QString::fromUtf8(ReadBytes(box.file(QString::fromLatin1(folder) + QStringLiteral("installversion.xml"))))
                    .trimmed(),
                c.expectedVersion);
  }
}

} // namespace
} // namespace solvane::test
