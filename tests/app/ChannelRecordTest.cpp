// What the installer keeps of a signed channel: per channel and key setting,
// beside the installation's Path, and nothing it cannot trust read back.
#include "app/ChannelRecord.h"

#include "platform/Registry.h"
#include "support/EnvOverride.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

const QString kKey = QStringLiteral("\\SOFTWARE\\Solvane");

class ChannelRecordTest : public ::testing::Test {
protected:
  test::Sandbox box;
  test::EnvOverride registryDir{"SOLVANE_REGISTRY_DIR", QFile::encodeName(box.file("registry"))};
  PublisherKeyPair setting = GeneratePublisherKey(), other = GeneratePublisherKey(), next = GeneratePublisherKey();
};

TEST_F(ChannelRecordTest, KeptPerChannelAndKeySettingBesideThePath) {
  EXPECT_EQ(ReadSeenChannel("release", setting.publicBase64).sequence, -1);
  KeepSeenChannel("release", setting.publicBase64, {next.publicBase64, true, {12, {}, {}}});

  // The setting may name the key by its text or by a file: the same record.
  const QString pemFile = box.write("publisher.pem", setting.publicPem);
  for (const QString& form : {setting.publicBase64, pemFile}) {
    const SeenChannel seen = ReadSeenChannel("release", form);
    EXPECT_EQ(seen.sequence, 12);
    EXPECT_EQ(seen.key, next.publicBase64);
  }
  EXPECT_EQ(ReadSeenChannel("beta", setting.publicBase64).sequence, -1);
  EXPECT_EQ(ReadSeenChannel("release", other.publicBase64).sequence, -1);
  EXPECT_TRUE(ReadSeenChannel("release", other.publicBase64).key.isEmpty());
  // A setting that cannot be used has no record and breaks nothing.
  EXPECT_EQ(ReadSeenChannel("release", box.file("missing.pem")).sequence, -1);

  const QString name = ChannelSequenceValue("release", setting.publicBase64);
  EXPECT_TRUE(name.startsWith("ChannelSequence:release:")) << name.toStdString();
  EXPECT_EQ(name.size(), QStringLiteral("ChannelSequence:release:").size() + 16);
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, kKey, name), "12");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, kKey, ChannelKeyValue("release", setting.publicBase64)),
            next.publicBase64);
}

TEST_F(ChannelRecordTest, ValuesThatCannotBeReadAreNotTrusted) {
  WriteRegistryString(RegistryRoot::CurrentUser, kKey, ChannelSequenceValue("release", setting.publicBase64), "lots");
  WriteRegistryString(RegistryRoot::CurrentUser, kKey, ChannelKeyValue("release", setting.publicBase64),
                      box.write("key-file.pem", other.publicPem));
  const SeenChannel seen = ReadSeenChannel("release", setting.publicBase64);
  EXPECT_EQ(seen.sequence, -1);
  // Only a key's own text is taken, never a file it might name.
  EXPECT_TRUE(seen.key.isEmpty());
}

} // namespace
} // namespace solvane
