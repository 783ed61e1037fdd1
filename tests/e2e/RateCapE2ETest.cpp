// The rate cap in whole runs: a capped installation is exact and starts the
// product; a cap the installer cannot read stops it before anything is asked
// of the server.
#include "e2e/InstallerFixture.h"

namespace solvane::e2e {
namespace {

class RateCap : public InstallerFixture {
protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
    ASSERT_NO_FATAL_FAILURE(publish());
    ASSERT_NO_FATAL_FAILURE(serve());
  }
};

TEST_F(RateCap, ACappedInstallationIsExactAndStartsTheProduct) {
  extraInstallerArguments_ << "--max-rate=512K";
  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_EQ(kernelStarts(1).size(), 1);
}

TEST_F(RateCap, AnUnreadableCapIsRefusedBeforeAnyRequest) {
  extraInstallerArguments_ << "--max-rate=fast";
  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_TRUE(run.output.contains(u"--max-rate")) << describe(run);
  EXPECT_TRUE(server_.accessLog().empty());
  EXPECT_FALSE(QFile::exists(targetDir()));
}

} // namespace
} // namespace solvane::e2e
