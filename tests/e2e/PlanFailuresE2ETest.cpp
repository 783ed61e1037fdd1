// A repair whose channel the plan cannot fully use: a file list that cannot
// be fetched or read, an entry that would leave the target folder, a catalogue
// that offers nothing in the language. None of them may end as a finished
// installation: the pass ends on the report page (or the setup page), names
// what could not be done, keeps the installation as it was and does not
// start the product.
#include "e2e/InstallerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace solvane::e2e {
namespace {

const QString kAgentList = QStringLiteral("release/update/modules/agent/agent_win32_en.xml");

struct PlanFault {
  const char* name;
  QString file;                               // below the channel folder
  std::function<QByteArray(QByteArray)> edit; // the served text; a null result removes the file
  int exitCode;
  const char* page;
  const char* named;                          // printed by the run, after the target folder when it starts with "/"
};

class PlanFailures : public InstallerFixture {};

TEST_F(PlanFailures, EndTheRunWithoutStartingTheProductAndKeepTheInstallation) {
  const auto replaced = [](const char* from, const char* to) {
    return [from, to](QByteArray text) { return text.replace(from, to); };
  };
  const PlanFault faults[] = {
      {"list missing", kAgentList, [](QByteArray) { return QByteArray(); }, 2, "report",
       "/modules/agent/agent_win32_en.xml"},
      {"list empty", kAgentList, [](QByteArray) { return QByteArray(""); }, 2, "report",
       "/modules/agent/agent_win32_en.xml"},
      {"size beyond 64 bits", kAgentList,
       [](QByteArray text) {
         const qsizetype at = text.indexOf("<size>") + 6;
         return text.insert(at, "99999999999999999999");
       },
       2, "report", "/modules/agent/agent_win32_en.xml"},
      // A list cut inside an entry, as a dropped connection or a proxy leaves
      // it: the entries before the cut are not the whole list.
      {"list cut inside an entry", kAgentList,
       [](QByteArray text) { return text.left(text.indexOf("</file>", text.size() / 2) - 3); }, 2, "report",
       "/modules/agent/agent_win32_en.xml"},
      {"list cut before its last end tag", kAgentList,
       [](QByteArray text) { return text.left(text.lastIndexOf("</files>")); }, 2, "report",
       "/modules/agent/agent_win32_en.xml"},
      {"catalogue cut inside a module", "release/install/idxmodules.xml",
       [](QByteArray text) { return text.left(text.indexOf("<NAME>", text.size() / 2) + 8); }, 1, "setup",
       "[message] Error on parser Module List. Please contact support."},
      {"unpacked size beyond belief", "release/install/idxmodules.xml",
       replaced("_UNPACKED>", "_UNPACKED>9223372036854775807"), 1, "setup",
       "[message] Error on parser Module List. Please contact support."},
      {"entry outside the target folder", kAgentList,
       replaced("</files>", "<file><url>../../victim.txt.7z</url><size>10</size><format>FILE</format>"
                            "<MD5>00000000000000000000000000000000</MD5></file></files>"),
       2, "report", "REFUSED: ../../victim.txt.7z"},
      {"nothing selected in the language", "release/install/idxmodules.xml",
       replaced(">TRUE</SELECTED>", ">FALSE</SELECTED>"), 1, "setup",
       "[message] The module list offers no module to install in this language."},
  };

  ASSERT_NO_FATAL_FAILURE(installSampleProduct());
  ASSERT_EQ(kernelStarts(1).size(), 1);
  const QString victim = sandbox_.write("victim.txt", "the user's own file");

  for (const PlanFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const QString served = wwwDir() + fault.file;
    const QByteArray original = test::Sandbox::read(served);
    ASSERT_FALSE(original.isEmpty());
    const QByteArray edited = fault.edit(original);
    ASSERT_NE(edited, original);
    QFile::remove(served);
    if (!edited.isNull()) sandbox_.write("www/" + fault.file, edited);

    const size_t before = server_.accessLog().size();
    const RunResult run = runInstaller("EN");
    ASSERT_TRUE(run.finished) << describe(run);
    EXPECT_EQ(run.exitCode, fault.exitCode) << describe(run);
    EXPECT_TRUE(run.output.contains(QString::fromLatin1("[page] ") + fault.page)) << describe(run);
    const QString named = QString::fromLatin1(fault.named);
    const QString line = named.startsWith(u'/') ? "NOT FOUND: " + targetDir() + named.mid(1) : named;
    EXPECT_TRUE(run.output.contains(line)) << line.toStdString() << "\n" << describe(run);
    expectNotStarted(1);
    // Reading a whole catalogue fetches the icon of every module it lists;
    // the plan, which sends unselected modules to the trash, did not run.
    QDir(targetDir() + "modules/tutorial").removeRecursively();
    expectInstalled(ReadProduct(productDir()), "EN");
    EXPECT_EQ(test::Sandbox::read(victim), "the user's own file");
    EXPECT_TRUE(FetchedArchives(requestsSince(before)).isEmpty());

    QFile::remove(served);
    sandbox_.write("www/" + fault.file, original);
  }
}

// A fresh installation from a catalogue cut half-way would install the
// modules before the cut and leave out the rest.
TEST_F(PlanFailures, ACatalogueCutShortStopsAFreshInstallationBeforeAnythingIsFetched) {
  ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
  ASSERT_NO_FATAL_FAILURE(publish());
  const QString catalogue = wwwDir() + "release/install/idxmodules.xml";
  const QByteArray whole = test::Sandbox::read(catalogue);
  const qsizetype cut = whole.indexOf("<NAME>", whole.size() / 2) + 8;
  ASSERT_GT(cut, 8);
  QFile::remove(catalogue);
  sandbox_.write("www/release/install/idxmodules.xml", whole.left(cut));
  ASSERT_NO_FATAL_FAILURE(serve());

  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_TRUE(run.output.contains("[page] setup")) << describe(run);
  EXPECT_TRUE(run.output.contains("Error on parser Module List. Please contact support.")) << describe(run);
  for (const AccessLogEntry& request : server_.accessLog())
    EXPECT_FALSE(request.path.endsWith(u".7z") || request.path.endsWith(u".png")) << request.path.toStdString();
  EXPECT_TRUE(installLog().contains("The module list ends inside the element \"NAME\"")) << installLog().toStdString();
  EXPECT_FALSE(QFileInfo::exists(targetDir() + "install.xml"));
  expectNotStarted();
}

} // namespace
} // namespace solvane::e2e
