/*
 * Pins the HTML text of the system report: its wording, the order of its sections and what is left
 * when a section cannot be read. Tests on invented facts set the fields of a FakeFacts, name in
 * its failing set the section that is to raise, and then search or compare what BuildSystemReport
 * returns; the fields have to be set first, because the build reads them. Two further tests work
 * without it: one reads the real computer through GetSystemReport, the other gives
 * AlsaPlaybackDevices folders of made-up sound files.
 */
#include "checks/SystemReport.h"

#include "checks/SoundDevices.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

namespace solvane {
namespace {

// Facts of an imagined computer; any section named in `failing` raises.
class FakeFacts : public SystemFacts {
public:
  QSet<QString> failing;
  bool windows = false;
  int windowsVersion = 0;
  QString osName = "Debian GNU/Linux 12 (bookworm)";
  QString release = "6.1.0-18-amd64";
  QStringList processes = {"/usr/bin/bash", "/opt/office/WINWORD.EXE"};
  // The cast comes before the shift because 256 shifted by 30 does not fit an int. The sizes are
  // 256 times 2^30 and 2 times 2^40 bytes, which the report shows as 256 GB and 2 TB.
  QList<DiskFacts> disks = {{"Samsung SSD 860", qint64(256) << 30, "IDE"}, {"WD Blue", qint64(2) << 40, "USB"}};
  // The second name is longer than the report allows: it appears there cut to its first 31
  // characters.
  QStringList sound = {"ALC892 Analog", "HDMI 0 with a very long name that goes on"};

  // The comma runs Check first, so a failing section raises before any value is returned;
  // otherwise the value after the comma is the result.
  bool IsWindows() override { return Check("os"), windows; }
  int WindowsVersion() override { return Check("os"), windowsVersion; }
  QString OperatingSystemName() override { return Check("os"), osName; }
  QString OperatingSystemRelease() override { return release; }
  bool Is64BitSystem() override { return true; }
  QString LanguageCode() override { return Check("language"), "PT"; }
  QString LanguageName() override { return "Portuguese (Brazil)"; }
  QString MediaPlayerVersion() override { return Check("media"), "6.5.0"; }
  // Raises between the first program and the rest, so that a failure leaves a list already begun.
  void RunningProcesses(QStringList& List) override {
    List.append(processes.value(0));
    Check("processes");
    List.append(processes.mid(1));
  }
  ProcessorFacts Processor() override { return Check("cpu"), ProcessorFacts{"GenuineIntel", 4, 2904, "Intel(R) Core(TM) i5"}; }
  QList<DriveFacts> Drives() override {
    return Check("drives"), QList<DriveFacts>{{"/", "ext4", DriveKind::Fixed},
                                              {"/media/card/", "unknown", DriveKind::Removable},
                                              {"/mnt/share/", "nfs4", DriveKind::Remote},
                                              {"/run/", "tmpfs", DriveKind::RamDisk},
                                              {"/media/cdrom/", "iso9660", DriveKind::Optical},
                                              {"/odd/", "x", DriveKind::NoRootDir},
                                              {"/what/", "y", DriveKind::Unknown}};
  }
  QList<DiskFacts> HardDisks() override { return Check("disks"), disks; }
  QList<OpticalDriveFacts> OpticalDrives() override {
    return Check("optical"), QList<OpticalDriveFacts>{{"DVD Writer", "HL-DT-ST DVDRAM"}};
  }
  QStringList DisplayAdapters() override { return Check("displays"), QStringList{"i915 (8086:3E92)"}; }
  QList<QSize> Monitors() override { return Check("monitors"), QList<QSize>{{1920, 1080}, {1280, 1024}}; }
  QString ConnectionKind() override { return Check("connection"), "LAN"; }
  qint64 TotalPhysicalMemory() override { return Check("memory"), qint64(8) << 30; }
  QStringList SoundDevices() override { return Check("sound"), sound; }

private:
  void Check(const char* section) const {
    if (failing.contains(section)) throw SystemFactsError(QString("no %1 today").arg(section));
  }
};

const QString kNb = "&nbsp;&nbsp;&nbsp;";

TEST(SystemReport, DescribesTheComputerSectionBySection) {
  FakeFacts facts;
  // The whole report is compared letter for letter, blanks and spellings included, so a change of
  // wording has to be made here too. Each disk has its own Hard Drives heading, monitors count
  // from 0, and the line for / ends in a dash that the other drives lack.
  const QString expected =
      "<HR>        SOFTWARE DETECTED<BR>"
      "Operating System: Debian GNU/Linux 12 (bookworm) 64 Bits - kernel 6.1.0-18-amd64<BR>"
      "Language: PT - Portuguese (Brazil)<BR>"
      "Media Player version 6.5.0<BR>"
      "<P>        SOFTWARES RUNNING<BR>"
      "-/usr/bin/bash<BR>-/opt/office/WINWORD.EXE<BR>"
      "<P>        HARDWARE DETECTED<BR>"
      "CPU: <BR>" + kNb + " Manufacturer: GenuineIntel<BR>" + kNb + " Number of Cores: 4<BR>" + kNb +
      " Clock Speed: 2904<BR>" + kNb + " Description: Intel(R) Core(TM) i5<P>"
      "<P>Drivers Detected<BR>" +
      kNb + "/ - ext4 Fixed - <BR>" + kNb + "/media/card/ - unknown Removable<BR>" + kNb +
      "/mnt/share/ - nfs4 Remote<BR>" + kNb + "/run/ - tmpfs Ram Disk<BR>" + kNb +
      "/media/cdrom/ - iso9660 Optical Drive<BR>" + kNb + "/odd/ - x No Root Dir<BR>" + kNb + "/what/ - y Unkown<BR>" +
      "<BR>"
      "Hard Drives: <BR>" + kNb + " Model: Samsung SSD 860<BR>" + kNb + " Size: 256 GB<BR>" + kNb + " Interface: IDE<P>"
      "Hard Drives: <BR>" + kNb + " Model: WD Blue<BR>" + kNb + " Size: 2 TB<BR>" + kNb + " Interface: USB<P>"
      "Optical Drives: <BR>DVD Writer:<BR>" + kNb + " Model: HL-DT-ST DVDRAM<BR>"
      "<P>"
      "Display Adapter: <BR>" + kNb + " Model: i915 (8086:3E92)<BR>"
      "<P>"
      "Monitor: 0<BR>" + kNb + " Resolution: 1920x1080<BR>Monitor: 1<BR>" + kNb + " Resolution: 1280x1024<BR><P>"
      "Connection Kind: LAN<BR>"
      "Total Physical Memory: 8 GB<P>"
      "Sound Card detected!<BR>" + kNb + "ALC892 Analog<BR>" + kNb + "HDMI 0 with a very long name th<BR>"
      "<HR><P>";
  EXPECT_EQ(BuildSystemReport(facts), expected);
}

TEST(SystemReport, TheOperatingSystemLineFollowsTheReleaseClass) {
  // version is the number given to windowsVersion. Classes 1 to 6 show a fixed name and a comma,
  // with no bits or release. For 7 and 9 the system's own name is shown when given; 8 and 9
  // without one fall back to a fixed name. 0 and 10 start with a notice of an unknown version.
  struct Case {
    bool windows;
    int version;
    const char* name;
    const char* line; // what the report shows after its first heading
  } const cases[] = {
      {true, 1, "", "Windows 95, "},
      {true, 2, "", "Windows 98, "},
      {true, 3, "", "Windows 98 SE, "},
      {true, 4, "", "Windows ME, "},
      {true, 5, "", "Windows NT, "},
      {true, 6, "", "Windows 2000, "},
      {true, 7, "Microsoft Windows XP", "Microsoft Windows XP 64 Bits - 6.1.0-18-amd64<BR>"},
      {true, 9, "Windows 7 Ultimate", "Windows 7 Ultimate 64 Bits - 6.1.0-18-amd64<BR>"},
      {true, 8, "", "Windows Vista 64 Bits"},
      {true, 9, "", "Windows 7 64 Bits"},
      {true, 10, "Windows 8", "Unknown windows version: Windows 8 64 Bits - 6.1.0-18-amd64<BR>"},
      {true, 0, "", "Unknown windows version:  64 Bits"},
      // Any other system: its own name and kernel, never a Windows class.
      {false, 0, "Fedora Linux 40", "Operating System: Fedora Linux 40 64 Bits - kernel 6.1.0-18-amd64<BR>"},
      {false, 0, "", "Operating System: unknown 64 Bits - kernel 6.1.0-18-amd64<BR>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakeFacts facts;
    facts.windows = c.windows;
    facts.windowsVersion = c.version;
    facts.osName = c.name;
    const QString report = BuildSystemReport(facts);
    // Appending the next heading fixes where the line ends: without a system name, Windows Vista
    // 64 Bits is followed directly by Language, with no release and no line break.
    EXPECT_TRUE(report.startsWith(QString("<HR>        SOFTWARE DETECTED<BR>") + c.line + "Language: "))
        << report.left(160).toStdString();
  }
}

TEST(SystemReport, AFailingGuardedSectionLeavesARedLineAndTheReportGoesOn) {
  // section goes into failing, and head is the first text of the red line. The drives error
  // follows the processor's text at once, with no Drivers Detected heading between them.
  struct Case {
    const char* section;
    const char* head;
    const char* before; // the text the error line follows
  } const cases[] = {
      {"os", "ERROR RECOVERING WINDOWS VERSION!!!", "SOFTWARE DETECTED<BR>"},
      {"language", "ERROR RECOVERING Language system!!!", "6.1.0-18-amd64<BR>"},
      {"media", "ERROR RECOVERING Media Player VERSION!!!", "Portuguese (Brazil)<BR>"},
      {"processes", "ERROR recovering list o SOFTWARES RUNNING!!!", "SOFTWARES RUNNING<BR>"},
      {"cpu", "ERROR recovering CPU information!!!", "HARDWARE DETECTED<BR>"},
      {"drives", "ERROR recovering DRIVERS AVALABLED!!!", "i5<P>"},
      {"monitors", "ERROR recovering number of screens available!!!", "(8086:3E92)<BR><P>"},
      {"connection", "ERROR recovering KIND of Connection!!!", "1280x1024<BR><P>"},
      {"memory", "ERROR recovering TOTAL PHYSICAL MEMORY!!!", "Connection Kind: LAN<BR>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    FakeFacts facts;
    facts.failing = {c.section};
    const QString report = BuildSystemReport(facts);
    // After the fixed head come the exception's message, for cpu the words no cpu today, and its
    // type name with the namespace.
    const QString line = QString("<FONT color=\"#FF0000\">") + c.head + "<BR>no " + c.section +
                         " today<BR>solvane::SystemFactsError</font><BR>";
    EXPECT_TRUE(report.contains(c.before + line)) << report.toStdString();
    // One failure gives one red line: the other sections, sound included, are still read and
    // written as usual.
    EXPECT_EQ(report.count("<FONT color=\"#FF0000\">"), 1);
    EXPECT_TRUE(report.endsWith("<HR><P>"));
  }
}

TEST(SystemReport, RunningSoftwareGatheredBeforeAnErrorIsStillListed) {
  FakeFacts facts;
  facts.failing = {"processes"};
  const QString report = BuildSystemReport(facts);
  // The error line comes first and the programs gathered so far follow it. The fake adds bash
  // before it raises and WINWORD.EXE after, so the latter must be missing.
  EXPECT_TRUE(report.contains("solvane::SystemFactsError</font><BR>-/usr/bin/bash<BR><P>        HARDWARE DETECTED"))
      << report.toStdString();
  EXPECT_FALSE(report.contains("WINWORD"));
}

TEST(SystemReport, DisksOpticalDrivesAndAdaptersAreNotGuarded) {
  for (const char* section : {"disks", "optical", "displays"}) {
    SCOPED_TRACE(section);
    FakeFacts facts;
    facts.failing = {section};
    // An error in one of these sections passes through BuildSystemReport, so the caller gets the
    // exception and no report text at all.
    EXPECT_THROW(BuildSystemReport(facts), SystemFactsError);
  }
}

TEST(SystemReport, NoSoundDeviceReadsAsNotDetected) {
  for (bool raises : {false, true}) {
    SCOPED_TRACE(raises);
    FakeFacts facts;
    facts.sound.clear();
    // An exception while reading the sound devices counts as none found: the same red line as for
    // an empty list, with no error message.
    if (raises) facts.failing = {"sound"};
    EXPECT_TRUE(BuildSystemReport(facts).endsWith(
        "Total Physical Memory: 8 GB<P><FONT color=\"#FF0000\">Sound Card NOT detected!</FONT><BR><HR><P>"));
  }
}

TEST(SystemReport, NoDiskGivesNoDiskHeadingButTheOpticalOneStays) {
  FakeFacts facts;
  facts.disks.clear();
  const QString report = BuildSystemReport(facts);
  EXPECT_FALSE(report.contains("Hard Drives: "));
  EXPECT_TRUE(report.contains("<BR><BR>Optical Drives: <BR>"));
}

// Supplies the two facts that GetSystemReport takes from its window; fixed values make their lines
// predictable whatever computer runs the test.
class FakeWindow : public SystemReportHost {
public:
  QString MediaPlayerVersion() override { return "GStreamer 1.22"; }
  QString ConnectionKind() override { return "LAN"; }
};

// This computer, read from /proc and /sys: only the structure is checked.
TEST(SystemReport, ThisComputersReportHasEveryHeadingInOrder) {
  FakeWindow window;
  const QString report = GetSystemReport(window);

  EXPECT_TRUE(report.startsWith("<HR>        SOFTWARE DETECTED<BR>"));
  EXPECT_TRUE(report.endsWith("<HR><P>"));
  const QString ownPath = "-" + QFileInfo("/proc/self/exe").canonicalFilePath() + "<BR>";
  EXPECT_FALSE(report.contains("windows", Qt::CaseInsensitive));
  // Hard Drives is not in the list, as a report without a disk shows no such heading. Sound Card
  // fits both the line for a device found and the red one for none.
  const QStringList headings = {"SOFTWARE DETECTED<BR>Operating System: ",
                                "Language: ",
                                "Media Player version GStreamer 1.22<BR>",
                                "<P>        SOFTWARES RUNNING<BR>",
                                ownPath,
                                "<P>        HARDWARE DETECTED<BR>",
                                "CPU: <BR>",
                                "<P>Drivers Detected<BR>",
                                "Optical Drives: <BR>",
                                "Connection Kind: LAN<BR>",
                                "Total Physical Memory: ",
                                "Sound Card "};
  qsizetype at = 0;
  for (const QString& heading : headings) {
    SCOPED_TRACE(heading.toStdString());
    // Searching from the end of the last match checks the order as well. A missing heading gives
    // -1, which is below at and fails; at then stays, so the headings after it are still checked.
    const qsizetype found = report.indexOf(heading, at);
    EXPECT_GE(found, at) << report.toStdString();
    if (found >= 0) at = found + heading.size();
  }
  EXPECT_TRUE(report.contains(kNb + "/ - ")) << "the root file system is listed";
}

// Playback devices on Linux, from whichever source of this system lists
// them; empty, and so the red line, only when no source shows one.
TEST(SystemReport, AlsaPlaybackDevicesComeFromTheFirstSourceThatListsThem) {
  struct Case {
    const char* what;
    QList<std::pair<const char*, const char*>> files;  // below the sandbox: asound/... or snd/...
    QStringList devices;
  };
  // Three sources appear here: the pcm summary, the info files of the card folders, and the device
  // nodes. In the summary a line counts only if it mentions playback, so 00-02 drops out. Folder
  // and node names end in p for playback and c for capture: pcmC1D0p gives card 1 device 0,
  // pcmC1D0c nothing.
  const Case cases[] = {
      {"the pcm summary",
       {{"asound/pcm", "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
                       "00-02: ALC892 Alt Analog : ALC892 Alt Analog : capture 1\n"
                       "00-03: HDMI 0 : HDMI 0 : playback 1\n"}},
       {"ALC892 Analog", "HDMI 0"}},
      {"capture only is no sound output", {{"asound/pcm", "00-00: Mic : USB Mic : capture 1\n"}}, {}},
      {"card folders without the summary",
       {{"asound/card0/pcm0p/info", "card: 0\ndevice: 0\nid: USB Audio\nname: USB Audio\nstream: PLAYBACK\n"},
        {"asound/card0/pcm0c/info", "name: USB Mic\n"}},
       {"USB Audio"}},
      {"device nodes only", {{"snd/pcmC1D0p", ""}, {"snd/pcmC1D0c", ""}, {"snd/controlC1", ""}},
       {"ALSA card 1 device 0"}},
      {"no sound system at all", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh sandbox keeps one case's files out of the next. Both folders exist even when a case
    // has no files, so the last case tests empty folders and not missing ones.
    test::Sandbox box;
    QDir().mkpath(box.file("asound"));
    QDir().mkpath(box.file("snd"));
    for (const auto& [path, text] : c.files) box.write(QString::fromLatin1(path), text);
    EXPECT_EQ(AlsaPlaybackDevices(box.file("asound"), box.file("snd")), c.devices);
  }
}

} // namespace
} // namespace solvane
