// The removal's order and its refusals, over a recording firewall and a
// private home: what stays when a step fails, and what a running product
// program protects.
#include "removal/ProductRemoval.h"

#include "integration/DesktopShortcut.h"
#include "integration/RecordingFirewall.h"
#include "platform/Registry.h"
#include "support/PrivateHome.h"
#include "support/RecordingSinks.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

struct RecordingHost final : RemovalHost {
  void Log(const QString& Msg, LogColor color) override { log.Log(Msg, color); }
  void Step(int done, int, const QString& caption) override { steps << QString::number(done) + ' ' + caption; }
  test::RecordingLog log;
  QStringList steps;
};

class ProductRemovalTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home.valid());
    target = sandbox.path() + "drive/solvane/";
    sandbox.write("drive/solvane/modules/kernel/kernel.bin", "kernel");
    sandbox.write("drive/solvane/database/settings.ini", "user");
    WriteRegistryString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane", "Path", target);
    CreateRemovalMenuEntry("/opt/setup/solvane-setup", {"--remove"});
    firewall.added.append(FirewallPortEntry{"Solvane", kFirewallProtocolTcp, 8000, kFirewallScopeAll, true});
  }

  bool RegistryKnowsTarget() const {
    return ReadRegistryString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane", "Path") == target;
  }
  QString MenuEntry() const { return ApplicationsFolder() + RemovalMenuEntryFileName(); }

  test::ScopedHome home;
  test::Sandbox sandbox;
  QString target;
  test::RecordingFirewall firewall;
  RecordingHost host;
};

TEST_F(ProductRemovalTest, RemovesEveryPartAndKeepsTheDatabase) {
  RemovalOptions options;
  options.Trash = false;
  const RemovalResult result = ProductRemoval(host, firewall, options).Run(target, {"/usr/bin/bash"});
  EXPECT_TRUE(result.Removed()) << result.left.join(u'\n').toStdString();
  EXPECT_TRUE(firewall.added.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(target + "modules"));
  EXPECT_TRUE(QFileInfo::exists(target + "database/settings.ini"));
  EXPECT_FALSE(RegistryKnowsTarget());
  EXPECT_FALSE(QFileInfo::exists(MenuEntry()));
  EXPECT_EQ(host.steps.size(), 6);
}

TEST_F(ProductRemovalTest, AFailedStepKeepsTheRegistryValueAndTheMenuEntryForTheNextRun) {
  firewall.failRemoval = true;
  const RemovalResult result = ProductRemoval(host, firewall, {false, true}).Run(target, {});
  ASSERT_EQ(result.left.size(), 1);
  EXPECT_TRUE(result.left[0].contains("port 8000")) << result.left[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_TRUE(RegistryKnowsTarget());
  EXPECT_TRUE(QFileInfo::exists(MenuEntry()));

  firewall.failRemoval = false;
  EXPECT_TRUE(ProductRemoval(host, firewall, {false, true}).Run(target, {}).Removed());
  EXPECT_FALSE(RegistryKnowsTarget());
  EXPECT_FALSE(QFileInfo::exists(MenuEntry()));
}

TEST_F(ProductRemovalTest, ARunningProductProgramProtectsEverything) {
  const QString program = target + "modules/kernel/kernel.bin";
  const RemovalResult result =
      ProductRemoval(host, firewall, {false, true}).Run(target, {"/usr/bin/bash", program, "/opt/solvane-other/x"});
  EXPECT_EQ(result.running, QStringList{program});
  EXPECT_FALSE(result.Removed());
  EXPECT_TRUE(QFileInfo::exists(program));
  EXPECT_EQ(firewall.added.size(), 1);
  EXPECT_EQ(firewall.removals, 0);
  EXPECT_TRUE(RegistryKnowsTarget());
  EXPECT_TRUE(QFileInfo::exists(MenuEntry()));
  EXPECT_TRUE(host.steps.isEmpty());
}

} // namespace
} // namespace solvane
