// The catalogue, the icons and a file list fetched from a real HTTP server
// through the installer's network helpers: the bytes-as-characters contract
// of GetUrlText and the UTF-8 decoding of the catalogue must meet.
#include "catalog/DownloadPlan.h"
#include "catalog/ModuleCatalog.h"
#include "catalog/NetFetcher.h"
#include "catalog/Signature.h"

#include "CatalogFakes.h"
#include "net/TestHttpServer.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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

// Holds the server's answers (ServedFile::holdTimes) until `arrived` says
// that every request meant to go out together is there, the held ones waiting
// in the server, then lets them all go; waits at most 20 s, and tells whether
// they came together. A client that asks one after another
// waits for each answer first, so the held answer keeps the next request back.
class HeldTogether {
public:
  HeldTogether(test::TestHttpServer& server, std::function<bool()> arrived)
      : thread_([this, &server, arrived = std::move(arrived)] {
          for (int i = 0; i < 400 && !together_; ++i) {
            together_ = arrived();
            if (!together_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          server.releaseStalls();
        }) {}
  // Joins the watch; true when every request arrived while the first waited.
  bool Together() {
    if (thread_.joinable()) thread_.join();
    return together_;
  }
  ~HeldTogether() { Together(); }

private:
  std::atomic<bool> together_{false};
  std::thread thread_;
};

int Gets(const test::TestHttpServer& server, const std::string& path) {
  int count = 0;
  for (const auto& r : server.requests("GET")) count += r.path == path;
  return count;
}

// A verified channel's catalogue and its signature go out together: the
// signature is asked for while the catalogue's answer is held back. The log
// reads as when they came one after the other.
TEST(CatalogOverHttpTest, TheCatalogueAndItsSignatureGoOutTogether) {
  test::TestHttpServer server;
  test::Sandbox sandbox;
  const PublisherKeyPair key = GeneratePublisherKey();
  const QByteArray catalogue =
      "<MODULES><MODULE><NAME>kernel</NAME><GROUP>CORE</GROUP><LANGUAGES>EN</LANGUAGES><SELECTED>TRUE</SELECTED>"
      "<INSTALLATION>TRUE</INSTALLATION><WIN32_EN_SIZE>100</WIN32_EN_SIZE><WIN32_EN_SHA256>" +
      QByteArray(64, 'c') + "</WIN32_EN_SHA256></MODULE></MODULES>";
  server.serve("/c/idxmodules.xml", {.bytes = catalogue, .holdTimes = 1});
  server.serve("/c/idxmodules.xml.sig", {.bytes = SignDetached(key.privatePem, catalogue)});
  HeldTogether held(server, [&] { return server.stalled() == 1 && Gets(server, "/c/idxmodules.xml.sig") == 1; });

  test::RecordingHost host;
  NetFetcher fetcher;
  TModules modules;
  const CatalogSettings settings{server.url("/c/"), sandbox.file("target/"), "EN", true, key.publicBase64, {}};
  EXPECT_TRUE(ModuleCatalog(host, fetcher, settings).LoadModuleList(modules));
  EXPECT_TRUE(held.Together()) << "the signature waited for the catalogue";
  EXPECT_EQ(modules.size(), 1);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(Gets(server, "/c/idxmodules.xml"), 1);
  QStringList green;
  for (const test::LogLine& line : host.LinesIn("Green")) green << line.Msg;
  EXPECT_EQ(green, QStringList({"Accessing " + server.url("/c/idxmodules.xml"),
                                "Accessing " + server.url("/c/idxmodules.xml.sig"), "Module list signature verified."}));
}

// The icons of a catalogue go out together, over at most as many
// connections as requests, each asked for once; the statuses follow the
// catalogue's order.
TEST(CatalogOverHttpTest, TheIconsGoOutTogetherAndTheStatusesKeepTheirOrder) {
  test::TestHttpServer server;
  test::Sandbox sandbox;
  QByteArray catalogue = "<MODULES>";
  const QStringList names{"alpha", "beta", "gamma"};
  for (const QString& name : names) {
    catalogue += "<MODULE><NAME>" + name.toLatin1() + "</NAME><GROUP>TOOLS</GROUP><LANGUAGES>EN</LANGUAGES>"
                 "<SELECTED>TRUE</SELECTED><INSTALLATION>TRUE</INSTALLATION><WIN32_EN_SIZE>10</WIN32_EN_SIZE>"
                 "<CAPTIONS><EN>" + name.toLatin1() + "</EN></CAPTIONS></MODULE>";
    server.serve("/c/" + name.toStdString() + ".png", {.bytes = "icon of " + name.toLatin1(), .holdTimes = 1});
  }
  catalogue += "</MODULES>";
  server.serve("/c/idxmodules.xml", {.bytes = catalogue});
  HeldTogether held(server, [&] { return server.stalled() == int(names.size()); });

  test::RecordingHost host;
  NetFetcher fetcher;
  TModules modules;
  EXPECT_TRUE(ModuleCatalog(host, fetcher, {server.url("/c/"), sandbox.file("target/"), "EN", true}).LoadModuleList(modules));
  EXPECT_TRUE(held.Together()) << "an icon waited for the one before";
  EXPECT_EQ(server.requests().size(), 1u + names.size());
  EXPECT_LE(server.connections(), 1u + names.size());
  QStringList statuses{"[INSTALL_GETMODULELIST]"};
  for (const QString& name : names) {
    EXPECT_EQ(Gets(server, "/c/" + name.toStdString() + ".png"), 1) << name.toStdString();
    EXPECT_EQ(test::Sandbox::read(sandbox.file("target/modules/" + name + "/images/icon.png")), "icon of " + name.toLatin1());
    statuses << "[INSTALL_GETMODULE] " + name.left(1).toUpper() + name.mid(1);
  }
  EXPECT_EQ(host.statuses, statuses);
}

// Documents as the publisher writes them, two entries each.
const QByteArray kWholeCatalogue =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MODULES>\n"
    "  <MODULE>\n    <NAME>kernel</NAME>\n    <GROUP>CORE</GROUP>\n    <LANGUAGES>EN</LANGUAGES>\n"
    "    <SELECTED>TRUE</SELECTED>\n    <INSTALLATION>TRUE</INSTALLATION>\n    <WIN32_EN_SIZE>100</WIN32_EN_SIZE>\n"
    "    <CAPTIONS>\n      <EN>Kernel</EN>\n    </CAPTIONS>\n  </MODULE>\n"
    "  <MODULE>\n    <NAME>agent</NAME>\n    <GROUP>TOOLS</GROUP>\n    <LANGUAGES>EN</LANGUAGES>\n"
    "    <SELECTED>TRUE</SELECTED>\n    <INSTALLATION>TRUE</INSTALLATION>\n    <WIN32_EN_SIZE>200</WIN32_EN_SIZE>\n"
    "    <INFO>\n      <EN>An <b>agent</b><br></EN>\n    </INFO>\n  </MODULE>\n"
    "</MODULES>\n";
const QByteArray kWholeList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n"
    "  <file>\n    <url>modules/m/a.dll.7z</url>\n    <size>3</size>\n    <format>FILE</format>\n"
    "    <MD5>AA</MD5>\n  </file>\n"
    "  <file>\n    <url>modules/m/b.dll.7z</url>\n    <size>4</size>\n    <format>FILE</format>\n"
    "    <MD5>BB</MD5>\n  </file>\n"
    "</files>\n";

// Where a document is cut: just before, or just after, the n-th occurrence
// of a text (n from 1); the whole document when `at` is empty.
struct Cut {
  const char* at;
  int occurrence;
  bool after;
  qsizetype in(const QByteArray& document) const {
    if (!*at) return document.size();
    qsizetype found = -1;
    for (int i = 0; i < occurrence; ++i) found = document.indexOf(at, found + 1);
    EXPECT_GE(found, 0) << at;
    return after ? found + qsizetype(qstrlen(at)) : found;
  }
};

struct CutCase {
  Cut cut;
  bool whole;      // read as the complete document
  bool dropped;    // the server closes the connection there, instead of ending a short answer
};

// A proxy's truncated copy is a short but well-framed answer; a dropped
// connection is an answer shorter than its length. Neither may be read as a
// whole document: only the document that ends with its outermost element does.
const CutCase kCutCases[] = {
    {{"", 0, false}, true, false},
    {{"<NAME>", 1, true}, false, false},       // inside the first name
    {{"_SIZE>", 1, false}, false, false},      // inside the tag <WIN32_EN_SIZE>
    {{"</MODULE>", 1, true}, false, false},    // between the modules
    {{"<EN>An", 1, true}, false, false},       // inside the second module's description
    {{"</MODULES>", 1, false}, false, false},  // every module whole, the outermost element open
    {{"</MODULES", 1, true}, false, false},    // inside the last tag
    {{"<NAME>", 2, true}, false, true},
    {{"</MODULES>", 1, false}, false, true},
};

const CutCase kListCutCases[] = {
    {{"", 0, false}, true, false},
    {{"<url>", 1, true}, false, false},
    {{"</file>", 1, true}, false, false},      // between the entries
    {{"<si", 2, true}, false, false},          // inside a tag of the second entry
    {{"</files>", 1, false}, false, false},
    {{"<MD5>BB", 1, true}, false, true},
};

test::ServedFile Served(const QByteArray& document, const CutCase& c) {
  const qsizetype length = c.cut.in(document);
  if (c.dropped) return {.bytes = document, .dropAfter = length};
  return {.bytes = document.left(length)};
}

TEST(CatalogOverHttpTest, ACatalogueCutAnywhereInsideIsNotReadAndFetchesNothing) {
  for (const CutCase& c : kCutCases) {
    SCOPED_TRACE(std::string(c.cut.at) + " #" + std::to_string(c.cut.occurrence) + (c.dropped ? " dropped" : ""));
    test::TestHttpServer server;
    test::Sandbox sandbox;
    server.serve("/release/install/idxmodules.xml", Served(kWholeCatalogue, c));
    test::RecordingHost host;
    NetFetcher fetcher;
    TModules modules;
    const bool read =
        ModuleCatalog(host, fetcher, {server.url("/release/install/"), sandbox.file("target/"), "EN", true})
            .LoadModuleList(modules);
    EXPECT_EQ(read, c.whole);
    EXPECT_EQ(modules.size(), c.whole ? 2 : 0);
    // Icons are asked for once the catalogue is known whole, and only then
    // (the kernel has none).
    qsizetype others = 0;
    for (const test::RecordedRequest& request : server.requests())
      others += request.path != "/release/install/idxmodules.xml";
    EXPECT_EQ(others, c.whole ? 1 : 0);
    if (c.whole) continue;
    // A connection dropped inside the answer fails the fetch itself; a short
    // answer fails the reading.
    EXPECT_EQ(host.messageBoxes, QStringList{c.dropped ? "Error getting module list."
                                                       : "Error on parser Module List. Please contact support."});
    if (!c.dropped) {
      const auto red = host.LinesIn("Red");
      ASSERT_EQ(red.size(), 1);
      EXPECT_TRUE(red[0].Msg.contains("The module list ends inside")) << red[0].Msg.toStdString();
    }
  }
}

TEST(CatalogOverHttpTest, AFileListCutAnywhereInsideIsRejectedByName) {
  for (const CutCase& c : kListCutCases) {
    SCOPED_TRACE(std::string(c.cut.at) + " #" + std::to_string(c.cut.occurrence) + (c.dropped ? " dropped" : ""));
    test::TestHttpServer server;
    test::Sandbox sandbox;
    sandbox.write("target/brain.wmv", "video");
    server.serve("/release/update/modules/m/m_win32_en.xml", Served(kWholeList, c));
    test::RecordingHost host;
    NetFetcher fetcher;
    test::FakePlanTarget target;
    DownloadPlan(host, fetcher, target, {server.url("/release/update/"), sandbox.file("target/"), "EN", true})
        .BuildFileList({test::Module("m")});
    if (c.whole) {
      EXPECT_EQ(test::FileNames(target.small), (QStringList{"modules/m/a.dll.7z", "modules/m/b.dll.7z"}));
      EXPECT_TRUE(target.rejected.isEmpty());
      EXPECT_EQ(host.maximum, 7);
      continue;
    }
    // The list is named as a file the pass did not get, and the plan is not
    // complete, whatever entries came before the cut.
    EXPECT_EQ(test::FileNames(target.rejected), QStringList{"modules/m/m_win32_en.xml.7z"});
    EXPECT_FALSE(host.maximum.has_value());
    EXPECT_EQ(host.messageBoxes.size(), 1);
  }
}

} // namespace
} // namespace solvane
