/*
 * Exercises the check that closes an installation pass, from its input of completed, lost and
 * refused files to the log lines, progress steps and report page it produces. A fixture writes
 * files into a sandbox, describes them as list entries with their MD5 and runs the check against a
 * recording host. The check returns true when there is nothing to report and false once the report
 * page is shown. Completed files are verified by digest only in a repair, whereas lost and refused
 * files are reported in a fresh installation too. Several tests use a host of their own to keep
 * their cases apart.
 */
#include "checks/InstallationCheck.h"

#include "RecordingReportHost.h"
#include "support/RecordingSinks.h"
#include "support/Sandbox.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace solvane {
namespace {

using Step = test::RecordingProgress::Step;

// Upper-case hex, as the check expects it: the comparison is case-sensitive, and a later test
// shows an intact file reported as damaged because its listed digest is in lower case.
QString Md5Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// The cut is made at the first ".7z", so "a.7z.7z" gives "a" and not "a.7z". A name without the
// extension has no part before it, and the result is the bare target directory.
TEST(InstalledPath, IsThePartBeforeTheFirstArchiveExtensionBelowTheTarget) {
  EXPECT_EQ(InstalledPath("/t/solvane/", "modules/agent/bin/agent.dll.7z"), "/t/solvane/modules/agent/bin/agent.dll");
  EXPECT_EQ(InstalledPath("/t/solvane/", "a.7z.7z"), "/t/solvane/a");
  EXPECT_EQ(InstalledPath("/t/solvane/", "readme.txt"), "/t/solvane/");
}

// Leaves the file lists empty, so a test fills in just the ones it is about.
InstallationCheckInput Pass(bool reinstall, const QString& target) {
  InstallationCheckInput input;
  input.lReinstall = reinstall;
  input.TargetDir = target;
  return input;
}

class InstallationCheck : public ::testing::Test {
protected:
  // An installed file and its list entry, with the digest of what was written.
  TFile Installed(const QString& relative, const QByteArray& content) {
    sandbox.write("solvane/" + relative, content);
    return TFile{relative + ".7z", Md5Of(content), content.size()};
  }
  // Describes a file that is not written to the sandbox; the digest and the size 4 belong to the
  // text "gone".
  static TFile Missing(const QString& relative) { return TFile{relative + ".7z", Md5Of("gone"), 4}; }

  bool Check() { return CheckInstallation(input, host); }
  QString Target() const { return sandbox.file("solvane/"); }

  test::Sandbox sandbox;
  // Uses the sandbox in its initializer, so it must stay declared after it: members are
  // initialized in the order of their declaration. The two references below depend on the host in
  // the same way.
  InstallationCheckInput input = Pass(true, sandbox.file("solvane/"));
  test::RecordingReportHost host;
  test::RecordingLog& log = host.log;
  test::RecordingProgress& progress = host.progress;
};

// The completed entry points at a file that does not exist. A check that looked at it would fail,
// so success with an empty log shows that a fresh run skips the digest pass.
TEST_F(InstallationCheck, AFreshInstallationWithoutLostFilesChecksNothing) {
  input.lReinstall = false;
  input.LargeCompleted = {Missing("never/checked.dll")};
  EXPECT_TRUE(Check());
  EXPECT_TRUE(log.entries().isEmpty());
  EXPECT_TRUE(host.calls.isEmpty());
  EXPECT_TRUE(progress.steps().isEmpty());
}

TEST_F(InstallationCheck, ASoundRepairLogsOneLineAndCountsEveryFile) {
  input.LargeCompleted = {Installed("modules/a/big1.bin", "one"), Installed("modules/a/big2.bin", "two"),
                          Installed("modules/a/big3.bin", "three")};
  input.SmallCompleted = {Installed("modules/b/small1.txt", "four"), Installed("modules/b/small2.txt", "five")};

  EXPECT_TRUE(Check());

  EXPECT_EQ(log.entries(), QStringList({"Black: Checking installation..."}));
  // Five files give a maximum of 4, since the steps are counted from 0.
  EXPECT_EQ(host.calls, QStringList({"SetProgressMaximum 4", "ResetDownloadCounters"}));
  // The large files are counted 0, 1, 2 under a plain label. The small ones start again at 0, and
  // their label also carries the position and the last index, as in "0/1" and "1/1".
  EXPECT_EQ(progress.steps(), QList<Step>({{0, "Checking"},
                                         {1, "Checking"},
                                         {2, "Checking"},
                                         {0, "Checking-0/1"},
                                         {1, "Checking-1/1"}}));
  // Events are processed once per file, three large and two small, which is what keeps a window
  // responsive during a long check.
  EXPECT_EQ(host.eventsProcessed, 5);
}

TEST_F(InstallationCheck, DamagedAndMissingFilesEndOnTheReportPage) {
  // The entry keeps the digest of the first content, and the next line overwrites the file, so the
  // two no longer agree.
  TFile damaged = Installed("modules/a/damaged.dll", "good content");
  sandbox.write("solvane/modules/a/damaged.dll", "bad content");
  TFile lowerCaseDigest = Installed("modules/a/lower.dll", "same");
  lowerCaseDigest.MD5 = lowerCaseDigest.MD5.toLower();
  input.LargeCompleted = {damaged, Installed("modules/a/fine.dll", "fine")};
  input.SmallCompleted = {Missing("modules/b/missing.txt"), lowerCaseDigest,
                          TFile{"no-archive-extension", "", 0}};

  EXPECT_FALSE(Check());

  const QString t = Target();
  // Problems appear in the order of checking, the large list before the small one, and the sound
  // file leaves no line.
  EXPECT_EQ(log.entries(), QStringList({"Black: Checking installation...", "Red: DAMAGED: " + t + "modules/a/damaged.dll",
                                        "Red: NOT FOUND: " + t + "modules/b/missing.txt",
                                        "Red: DAMAGED: " + t + "modules/a/lower.dll", "Red: NOT FOUND: " + t}));
  // The maximum is again one less than the five files. The page is filled before the animation
  // stops and the progress is reset, and it is brought to the front last.
  EXPECT_EQ(host.calls, QStringList({"SetProgressMaximum 4", "ResetDownloadCounters", "ShowHtml", "StopAnimation",
                                     "SetProgressMaximum 0", "ShowReportPage"}));
  const QString list = "<p><span class=\"NT\">DAMAGED: </span>" + t + "modules/a/damaged.dll</p>" +
                       "<p><span class=\"NT\">NOT FOUND: </span>" + t + "modules/b/missing.txt</p>" +
                       "<p><span class=\"NT\">DAMAGED: </span>" + t + "modules/a/lower.dll</p>" +
                       "<p><span class=\"NT\">NOT FOUND: </span>" + t + "</p>";
  EXPECT_TRUE(host.html.contains("<div class=\"list\">" + list + "</div>")) << host.html.toStdString();
  EXPECT_TRUE(host.html.contains("<div class=\"top\"><p>Some files could not be installed.</p></div>"));
}

// Files lost during the pass end every run on the report page, a fresh one
// included: a download given up reads NOT FOUND, an archive that would not
// unpack DAMAGED. A file the digest check already reported is listed once.
TEST_F(InstallationCheck, FilesLostDuringThePassAreReportedFreshOrRepair) {
  struct Case {
    const char* label;
    bool reinstall;
  } const cases[] = {{"fresh installation", false}, {"repair", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Hides the fixture's host, log and progress on purpose, so that the second case does not see
    // what the first one recorded.
    test::RecordingReportHost host;
    test::RecordingLog& log = host.log;
    test::RecordingProgress& progress = host.progress;
    InstallationCheckInput pass = Pass(c.reinstall, Target());
    pass.BaseURL = "http://server.test/release/update/";
    pass.LargeCompleted = {Missing("modules/agent/unpacked.dll")};
    pass.GaveUpDownloads = {TFile{"agent_win32_en.7z", "", 10}};
    // The second entry is the same file as the completed one above. In a repair the digest check
    // names it first and this entry is dropped; in a fresh run no digest check takes place and
    // this entry is the one that reports it.
    pass.FailedExtractions = {TFile{"voices_win32_en.7z", "", 20}, TFile{"modules/agent/unpacked.dll.7z", "", 30}};

    EXPECT_FALSE(CheckInstallation(pass, host));

    QStringList expected = {"Black: Checking installation..."};
    // The expected order is digest findings, then downloads given up, then failed extractions. The
    // doubly listed file therefore moves from the second line in a repair to the last line in a
    // fresh run, and changes from NOT FOUND to DAMAGED.
    if (c.reinstall) expected << "Red: NOT FOUND: " + Target() + "modules/agent/unpacked.dll";
    expected << "Red: NOT FOUND: " + Target() + "agent_win32_en" << "Red: DAMAGED: " + Target() + "voices_win32_en";
    if (!c.reinstall) expected << "Red: DAMAGED: " + Target() + "modules/agent/unpacked.dll";
    EXPECT_EQ(log.entries(), expected);
    EXPECT_TRUE(host.calls.contains("ShowReportPage"));
    // One step for the single completed file in a repair. Downloads given up and failed
    // extractions do not count as steps.
    EXPECT_EQ(progress.steps().size(), c.reinstall ? 1 : 0);
    // The same problems as plain lines and on the page, each with the
    // address it came from.
    QStringList lines;
    // Starts at 1 to pass over the opening "Checking installation..." line, which is not a problem
    // and does not appear in the report.
    for (qsizetype i = 1; i < expected.size(); ++i) {
      const QString line = expected[i].mid(QStringLiteral("Red: ").size());
      // Splits the kind from the path. In "NOT FOUND: " the colon is at 9, so the first 11
      // characters, with colon and blank, go into the highlighted span and the rest follows it.
      const qsizetype colon = line.indexOf(": ");
      // Cutting off the target leaves the relative path; with the base address in front and ".7z"
      // behind it this is the address the archive was fetched from.
      const QString relative = line.mid(line.indexOf(Target()) + Target().size());
      const QString from = "(from " + pass.BaseURL + relative + ".7z)";
      lines << line + " " + from;
      EXPECT_TRUE(host.html.contains("<p><span class=\"NT\">" + line.left(colon + 2) + "</span>" +
                                     line.mid(colon + 2) + "<br />" + from + "</p>"))
          << host.html.toStdString();
    }
    EXPECT_EQ(host.reportedFiles, lines);
  }
}

// A file whose bytes came from a mirror is named with the mirror's address:
// the report says where the damage came from.
TEST_F(InstallationCheck, AFileFromAMirrorIsNamedWithTheMirrorsAddress) {
  test::RecordingReportHost host;
  InstallationCheckInput pass = Pass(true, Target());
  pass.BaseURL = "http://server.test/release/update/";
  // Keyed by the archive's name with its extension. The agent archive has no entry here, so its
  // line falls back to BaseURL.
  pass.Sources = {{"voices_win32_en.7z", "http://mirror.test/release/update/"},
                  {"kernel_win32_en.7z", "http://server.test/release/update/"}};
  pass.FailedExtractions = {TFile{"voices_win32_en.7z", "", 20}, TFile{"kernel_win32_en.7z", "", 20},
                            TFile{"agent_win32_en.7z", "", 20}};
  EXPECT_FALSE(CheckInstallation(pass, host));
  EXPECT_EQ(host.reportedFiles,
            (QStringList{"DAMAGED: " + Target() + "voices_win32_en (from http://mirror.test/release/update/voices_win32_en.7z)",
                         "DAMAGED: " + Target() + "kernel_win32_en (from http://server.test/release/update/kernel_win32_en.7z)",
                         "DAMAGED: " + Target() + "agent_win32_en (from http://server.test/release/update/agent_win32_en.7z)"}));
}

// An entry without a listed digest (the animation, when no list named its
// digest) cannot be judged by it: present is intact, absent is NOT FOUND.
// Entries the plan refused are named as the list wrote them.
TEST_F(InstallationCheck, EntriesWithoutADigestAndRefusedEntriesAreNamedRight) {
  // Writes 13 bytes although the entry below lists a size of 100. The file still counts as intact,
  // so the size is not held against it.
  sandbox.write("solvane/brain.wmv", "the animation");
  input.LargeCompleted = {TFile{"brain.wmv.7z", "", 100}, TFile{"gone.wmv.7z", "", 100}};
  EXPECT_FALSE(Check());
  EXPECT_EQ(log.entries(), QStringList({"Black: Checking installation...", "Red: NOT FOUND: " + Target() + "gone.wmv"}));

  for (const bool reinstall : {false, true}) {
    SCOPED_TRACE(reinstall ? "repair" : "fresh installation");
    test::RecordingReportHost host;
    test::RecordingLog& log = host.log;
    InstallationCheckInput pass = Pass(reinstall, Target());
    // Not checked in the fresh run and found intact in the repair, so it adds no line and both
    // cases can expect the same log.
    pass.LargeCompleted = {TFile{"brain.wmv.7z", "", 100}};
    // Reported as written, with neither the target in front nor ".7z" cut off, unlike the other
    // kinds of problem. The page thus shows what the list asked for and not a location on disk.
    pass.RefusedEntries = {TFile{"../../victim.txt.7z", "00", 10}};
    EXPECT_FALSE(CheckInstallation(pass, host));
    EXPECT_EQ(log.entries(), QStringList({"Black: Checking installation...", "Red: REFUSED: ../../victim.txt.7z"}));
    EXPECT_TRUE(host.html.contains("<span class=\"NT\">REFUSED: </span>../../victim.txt.7z</p>"));
  }
}

TEST_F(InstallationCheck, AccentedTextReachesThePageIntact) {
  input.TargetDir = sandbox.file("instalação Müller/solvane/");
  // The phrase is itself markup and goes to the page unchanged, accents and tags included, whereas
  // the paths are encoded.
  host.phrases.table["INSTALL_REPORT"] = "<p>Os arquivos abaixo não foram instalados: é</p>";
  input.LargeCompleted = {TFile{"modules/ñandú/café.txt.7z", Md5Of("x"), 1}};

  EXPECT_FALSE(Check());

  // Accented letters in the path become named entities, ç turning into &ccedil; for instance, both
  // in the target directory and in the file's own name.
  const QString encodedPath = sandbox.file("") + "instala&ccedil;&atilde;o M&uuml;ller/solvane/"
                                                 "modules/&ntilde;and&uacute;/caf&eacute;.txt</p>";
  EXPECT_TRUE(host.html.contains(encodedPath)) << host.html.toStdString();
  EXPECT_TRUE(host.html.contains("<p>Os arquivos abaixo não foram instalados: é</p>"));
  EXPECT_EQ(log.entries().last(), "Red: NOT FOUND: " + input.TargetDir + "modules/ñandú/café.txt");
}

// Paths come from the catalogue and the file lists: markup in them reaches
// the page as text, never as tags, while the log keeps them as they are.
TEST_F(InstallationCheck, MarkupInPathsIsShownAsText) {
  // The path already contains "&amp;" as plain characters. It has to be escaped once more, to
  // "&amp;amp;", or the page would show a bare ampersand and so a different name.
  input.LargeCompleted = {Missing("modules/<img src=x onerror=\"a()\">/it's&amp;.txt")};
  // Tries to close the list's div and open a script, and arrives through the failed extractions,
  // so the escaping is tested on a second road besides the digest check.
  input.FailedExtractions = {TFile{"</div><script>b()</script>.7z", "", 1}};

  EXPECT_FALSE(Check());

  const QString t = Target();
  EXPECT_TRUE(host.html.contains("<span class=\"NT\">NOT FOUND: </span>" + t +
                                 "modules/&lt;img src=x onerror=&quot;a()&quot;&gt;/it&#39;s&amp;amp;.txt</p>"))
      << host.html.toStdString();
  EXPECT_TRUE(host.html.contains("<span class=\"NT\">DAMAGED: </span>" + t +
                                 "&lt;/div&gt;&lt;script&gt;b()&lt;/script&gt;</p>"));
  // The escaped forms were found above; these two make sure that the raw tags do not appear as
  // well, elsewhere on the page.
  EXPECT_FALSE(host.html.contains("<img")) << host.html.toStdString();
  EXPECT_FALSE(host.html.contains("<script>"));
  // Index 1 is the first problem after the opening line. The log is plain text, so escaping there
  // would falsify the path.
  EXPECT_EQ(log.entries().at(1), "Red: NOT FOUND: " + t + "modules/<img src=x onerror=\"a()\">/it's&amp;.txt");
}

} // namespace
} // namespace solvane
