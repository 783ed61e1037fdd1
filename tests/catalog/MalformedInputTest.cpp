// Every file in data/ is a deliberately broken catalogue or file list. Each
// must give its documented outcome, and none may crash or hang the reader.
#include "catalog/DownloadPlan.h"
#include "catalog/ModuleCatalog.h"

#include "CatalogFakes.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

namespace solvane {
namespace {

const QString kBase = QStringLiteral("http://server.test/release/update/");
const QString kCatalogError = QStringLiteral("Error on parser Module List. Please contact support.");
const QString kFileListError = QStringLiteral("Error on parser File List. Please contact support.");

enum class Kind { Catalog, FileList };

struct MalformedCase {
  Kind kind;
  const char* file;       // below data/catalog/ or data/filelist/
  bool completed;         // LoadModuleList's result; for a list: the plan set the progress maximum
  int entries;            // modules kept, or files queued
  const char* firstName;  // first module's name or first queued file, when entries > 0
  int redLines;           // red log lines
  QString messageBox;     // the one message shown, or none
};

const MalformedCase kCases[] = {
    // Cut short: a catalogue that ends inside a module cannot be read.
    {Kind::Catalog, "unterminated_module.xml", false, 0, "", 1, kCatalogError},
    {Kind::Catalog, "unterminated_end_tag.xml", false, 0, "", 1, kCatalogError},
    // NAME's content ends at "</NAME>", which is missing: an empty name, whose
    // icon folder is refused.
    {Kind::Catalog, "unterminated_name.xml", true, 1, "", 1, {}},
    {Kind::Catalog, "wrong_case_close.xml", true, 1, "", 1, {}},
    {Kind::Catalog, "size_not_numeric.xml", false, 0, "", 1, kCatalogError},
    {Kind::Catalog, "size_huge.xml", false, 0, "", 1, kCatalogError},
    {Kind::Catalog, "size_empty.xml", false, 0, "", 1, kCatalogError},
    // Sizes beyond any product's (1 TiB) are refused where they are read.
    {Kind::Catalog, "size_int64_max.xml", false, 0, "", 1, kCatalogError},
    {Kind::Catalog, "unpacked_int64_max.xml", false, 0, "", 1, kCatalogError},
    {Kind::Catalog, "animation_unpacked_int64_max.xml", false, 0, "", 1, kCatalogError},
    {Kind::Catalog, "size_one_tib.xml", true, 1, "m", 0, {}},
    {Kind::Catalog, "size_over_4gib.xml", true, 1, "big", 0, {}},
    {Kind::Catalog, "missing_children.xml", true, 0, "", 0, {}},
    {Kind::Catalog, "captions_unterminated.xml", true, 0, "", 0, {}},
    // Garbage before the module opens elements that never end.
    {Kind::Catalog, "binary.xml", false, 0, "", 1, kCatalogError},
    // The name holds a zero byte: kept, but its icon folder is refused.
    {Kind::Catalog, "zero_byte_name.xml", true, 1, "bin", 1, {}},
    {Kind::Catalog, "empty.xml", true, 0, "", 0, {}},
    {Kind::Catalog, "text_only.xml", true, 0, "", 0, {}},
    {Kind::Catalog, "utf8_bom.xml", true, 1, "bom", 0, {}},

    // A list without a single whole entry cannot be the module's list.
    {Kind::FileList, "unterminated_file.xml", false, 0, "", 1, kFileListError},
    // "</FILE>" ends no entry; "<URL>" reads nothing, so the url carries over.
    {Kind::FileList, "wrong_case_close.xml", true, 1, "a.dll.7z", 0, {}},
    {Kind::FileList, "size_decimal.xml", false, 1, "a.dll.7z", 1, kFileListError},
    {Kind::FileList, "size_text.xml", true, 1, "a.dll.7z", 0, {}},
    {Kind::FileList, "size_huge.xml", false, 0, "", 1, kFileListError},
    {Kind::FileList, "size_lone_minus.xml", false, 0, "", 1, kFileListError},
    {Kind::FileList, "size_int64_max.xml", false, 0, "", 1, kFileListError},
    {Kind::FileList, "size_beyond_one_tib.xml", false, 0, "", 1, kFileListError},
    {Kind::FileList, "size_3gib.xml", true, 1, "big.dat.7z", 0, {}},
    {Kind::FileList, "size_negative.xml", true, 1, "neg.dll.7z", 0, {}},
    {Kind::FileList, "missing_url.xml", true, 0, "", 1, {}},
    {Kind::FileList, "escape.xml", true, 1, "ok.dll.7z", 3, {}},
    // Garbage before the entry opens elements that never end: the entry is
    // queued, the list refused.
    {Kind::FileList, "binary.xml", false, 1, "bin.dll.7z", 1, kFileListError},
    {Kind::FileList, "zero_byte_digest.xml", true, 1, "bin.dll.7z", 0, {}},
    {Kind::FileList, "empty.xml", false, 0, "", 1, kFileListError},
    {Kind::FileList, "unterminated_url.xml", true, 0, "", 1, {}},
};

QByteArray DataFile(Kind kind, const char* name) {
  QFile file(QStringLiteral(SOLVANE_CATALOG_TEST_DATA) + (kind == Kind::Catalog ? "/catalog/" : "/filelist/") + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  return file.readAll();
}

TEST(MalformedInputTest, EachGivesItsDocumentedOutcome) {
  for (const MalformedCase& c : kCases) {
    SCOPED_TRACE(std::string(c.kind == Kind::Catalog ? "catalog/" : "filelist/") + c.file);
    test::Sandbox sandbox;
    test::RecordingHost host;
    test::FakeFetcher fetcher;
    const CatalogSettings settings{kBase, sandbox.file("target/"), "EN", true, {}, {}};

    bool completed = false;
    QStringList names;
    if (c.kind == Kind::Catalog) {
      fetcher.resources[kBase + "idxmodules.xml"] = DataFile(c.kind, c.file);
      TModules modules;
      completed = ModuleCatalog(host, fetcher, settings).LoadModuleList(modules);
      for (const TModule& m : modules) names.append(m.name);
    } else {
      sandbox.write("target/brain.wmv", "video");
      fetcher.resources[kBase + "modules/m/m_win32_en.xml"] = DataFile(c.kind, c.file);
      test::FakePlanTarget target;
      DownloadPlan(host, fetcher, target, settings).BuildFileList({test::Module("m")});
      completed = host.maximum.has_value();
      names = test::FileNames(target.large) + test::FileNames(target.small);
    }

    EXPECT_EQ(completed, c.completed);
    ASSERT_EQ(names.size(), c.entries) << names.join(", ").toStdString();
    if (c.entries > 0) {
      EXPECT_TRUE(names[0].startsWith(c.firstName)) << names[0].toStdString();
    }
    EXPECT_EQ(host.LinesIn("Red").size(), c.redLines);
    EXPECT_EQ(host.messageBoxes, c.messageBox.isNull() ? QStringList() : QStringList{c.messageBox});
  }
}

} // namespace
} // namespace solvane
