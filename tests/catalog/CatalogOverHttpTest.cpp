// The catalogue, the icons and a file list fetched from a real HTTP server
// through the installer's network helpers: the bytes-as-characters contract
// of GetUrlText and the UTF-8 decoding of the catalogue must meet.
#include "catalog/DownloadPlan.h"
#include "catalog/ModuleCatalog.h"
#include "catalog/NetFetcher.h"

#include "CatalogFakes.h"
#include "net/TestHttpServer.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

TEST(CatalogOverHttpTest, CatalogueIconsAndFileListFromTheServer) {
  test::TestHttpServer server;
  test::Sandbox sandbox;
  const QString base = server.url("/release/install/");
  server.serve("/release/install/idxmodules.xml",
               {.bytes = "<IDXMODULES><MODULE><NAME>Robo</NAME><GROUP>AVATARS</GROUP><LANGUAGES>EN</LANGUAGES>"
                         "<INSTALLATION>TRUE</INSTALLATION><SELECTED>TRUE</SELECTED>"
                         "<WIN32_EN_SIZE>2048</WIN32_EN_SIZE><CAPTIONS><EN>R\xC3\xB4" "bo \xE2\x82\xAC</EN></CAPTIONS>"
                         "</MODULE></IDXMODULES>"});
  server.serve("/release/install/robo/icon.png", {.bytes = "\x89PNG icon"});
  server.serve("/release/install/modules/agent/characters/robo/robo_win32_en.xml",
               {.bytes = "<list><file><url>modules/agent/characters/robo/a.dll.7z</url><size>3</size>"
                         "<MD5>X</MD5></file></list>"});

  test::RecordingHost host;
  NetFetcher fetcher;
  const CatalogSettings settings{base, sandbox.file("target/"), "EN", true, {}, {}};
  TModules modules;
  ASSERT_TRUE(ModuleCatalog(host, fetcher, settings).LoadModuleList(modules));
  ASSERT_EQ(modules.size(), 1);
  EXPECT_EQ(modules[0].Caption, QString::fromUtf8("R\xC3\xB4" "bo \xE2\x82\xAC"));
  EXPECT_EQ(test::Sandbox::read(sandbox.file("target/modules/agent/characters/robo/icon.png")), "\x89PNG icon");

  test::FakePlanTarget target;
  DownloadPlan(host, fetcher, target, settings).BuildFileList(modules);
  EXPECT_EQ(test::FileNames(target.small), QStringList{"modules/agent/characters/robo/a.dll.7z"});
  EXPECT_EQ(host.maximum, 3);
  EXPECT_TRUE(host.messageBoxes.isEmpty());
}

TEST(CatalogOverHttpTest, ServerWithoutTheCatalogue) {
  test::TestHttpServer server;
  test::Sandbox sandbox;
  test::RecordingHost host;
  NetFetcher fetcher;
  TModules modules;
  EXPECT_FALSE(
      ModuleCatalog(host, fetcher, {server.url("/none/"), sandbox.file("target/"), "EN", true}).LoadModuleList(modules));
  EXPECT_EQ(host.messageBoxes, QStringList{"Error getting module list."});
  const auto red = host.LinesIn("Red");
  ASSERT_EQ(red.size(), 1);
  EXPECT_TRUE(red[0].Msg.startsWith("Error getting module list.<BR>Cannot open URL " + server.url("/none/idxmodules.xml")))
      << red[0].Msg.toStdString();
}

} // namespace
} // namespace solvane
