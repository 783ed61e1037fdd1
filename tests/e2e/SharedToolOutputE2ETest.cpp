// The fixture hands out the sample product, key pairs and published channels
// from a cache the tests of one build share: what it hands out must be what
// the script and the publisher write for that test's own product and options.
#include "e2e/InstallerFixture.h"

#include <QFile>
#include <QFileInfo>

namespace solvane::e2e {
namespace {

// The tree's listing with whether each file may be run: the publisher packs
// the execute bits, and the installer starts the product's programs.
QMap<QString, QString> ListingWithModes(const QString& folder) {
  QMap<QString, QString> listing = TreeListing(folder);
  for (auto it = listing.begin(); it != listing.end(); ++it)
    it.value() += QFileInfo(folder + it.key()).isExecutable() ? u" x" : u" -";
  return listing;
}

class SharedToolOutput : public InstallerFixture {
protected:
  QStringList options() const { return {"--level", "0", "--key", root() + "keys/publisher.key"}; }
  void publishFresh(const QString& out) {
    const RunResult run = RunProgram(PublishProgram(),
                                     QStringList{"--quiet", "--version", InstallerVersion()} + options() +
                                         QStringList{productDir(), out},
                                     QProcessEnvironment::systemEnvironment(), std::chrono::seconds(180));
    ASSERT_TRUE(run.finished && run.exitCode == 0) << describe(run);
  }
};

TEST_F(SharedToolOutput, IsWhatTheScriptAndThePublisherWriteForTheTestsOwnProduct) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  const QString freshProduct = root() + "fresh-product/";
  const RunResult made = RunProgram("/bin/sh", {SourceDir() + "sample/make-sample.sh", freshProduct},
                                    QProcessEnvironment::systemEnvironment(), std::chrono::seconds(180));
  ASSERT_TRUE(made.finished && made.exitCode == 0) << describe(made);
  const QMap<QString, QString> product = ListingWithModes(productDir());
  ASSERT_TRUE(product.contains("kernel/solvane.exe"));
  EXPECT_EQ(product, ListingWithModes(freshProduct));

  // A signed channel, then one with the same options of a product that
  // differs only in one file's execute bit.
  makeKeys("keys");
  ASSERT_NO_FATAL_FAILURE(publish(options(), root() + "shared/"));
  ASSERT_NO_FATAL_FAILURE(publishFresh(root() + "fresh/"));
  const QMap<QString, QString> channel = ListingWithModes(root() + "shared/");
  ASSERT_TRUE(channel.contains("release/install/idxmodules.xml.sig"));
  ASSERT_TRUE(channel.contains("release/update/sdk/readme.txt.7z"));
  EXPECT_EQ(channel, ListingWithModes(root() + "fresh/"));

  const QString readme = productDir() + "sdk/sdk/readme.txt";
  ASSERT_TRUE(QFile::setPermissions(readme, QFile::permissions(readme) | QFile::ExeOwner));
  ASSERT_NO_FATAL_FAILURE(publish(options(), root() + "shared-changed/"));
  ASSERT_NO_FATAL_FAILURE(publishFresh(root() + "fresh-changed/"));
  const QMap<QString, QString> changed = ListingWithModes(root() + "shared-changed/");
  EXPECT_EQ(changed, ListingWithModes(root() + "fresh-changed/"));
  EXPECT_NE(changed.value("release/update/sdk/readme.txt.7z"), channel.value("release/update/sdk/readme.txt.7z"));
}

} // namespace
} // namespace solvane::e2e
