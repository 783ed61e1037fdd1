/*
 * Builds one HTML fragment by appending to a single string, section after section, querying the
 * facts as it goes. Guarded wraps most sections and turns an exception into a red error line,
 * after which the next section runs. The disk, optical drive and display adapter queries run
 * outside it, so an exception there leaves the function and discards the text gathered so far.
 */
#include "checks/SystemReport.h"

#include "util/AppError.h"
#include "util/TextUtil.h"

#include <exception>
#include <functional>

namespace solvane {
namespace {

constexpr auto kIndent = "&nbsp;&nbsp;&nbsp;";

QString ErrorLine(const QString& head, const std::exception& e) {
  return head + ExceptionMessage(e) + "<BR>" + ExceptionClassName(e) + "</font><BR>";
}

// Leaves the FONT tag open; ErrorLine closes it after the message, so the two must be used
// together.
QString ErrorHead(const QString& text) { return "<FONT color=\"#FF0000\">" + text + "<BR>"; }

// Runs one guarded section: what it appends stands, and an error adds the
// section's error line instead of stopping the report.
void Guarded(QString& report, const QString& errorHead, const std::function<void()>& section) {
  try {
    section();
  } catch (const std::exception& e) {
    report += ErrorLine(errorHead, e);
  } catch (...) {
    // A thrown value that is not a std::exception has no message to show, so a runtime_error
    // stands in to give ErrorLine a text and a class name.
    report += ErrorLine(errorHead, std::runtime_error("unknown error"));
  }
}

QString ReleaseClassName(int windowsVersion) {
  switch (windowsVersion) {
  case 7: return "Windows XP";
  case 8: return "Windows Vista";
  case 9: return "Windows 7";
  default: return {};
  }
}

// The product name of the operating system with its word size and release,
// or, when the name is unknown, the release class's name and the word size.
QString ProductLine(SystemFacts& facts, int windowsVersion) {
  const QString wordSize = facts.Is64BitSystem() ? " 64 Bits" : " 32 Bits";
  const QString name = facts.OperatingSystemName();
  // Class 9 on a 64-bit system gives "Windows 7 64 Bits". A class without a name leaves just the
  // word size.
  if (name.isEmpty()) return ReleaseClassName(windowsVersion) + wordSize;
  return name + wordSize + " - " + facts.OperatingSystemRelease() + "<BR>";
}

// Any other system names itself: its name, word size and kernel.
QString OtherSystemLine(SystemFacts& facts) {
  const QString name = facts.OperatingSystemName();
  // An empty release only drops the kernel part, whereas an empty name is shown as "unknown".
  const QString release = facts.OperatingSystemRelease();
  QString line = "Operating System: " + (name.isEmpty() ? QStringLiteral("unknown") : name) +
                 (facts.Is64BitSystem() ? " 64 Bits" : " 32 Bits");
  if (!release.isEmpty()) line += " - kernel " + release;
  return line + "<BR>";
}

QString OperatingSystemLine(SystemFacts& facts) {
  // Must come before the switch: the class is 0 on other systems, which would fall into the
  // default case and be reported as an unknown Windows version.
  if (!facts.IsWindows()) return OtherSystemLine(facts);
  const int version = facts.WindowsVersion();
  // Classes 1 to 6 return fixed text with no further queries. The others go through ProductLine,
  // whose queries may raise and then end up in the caller's error line.
  switch (version) {
  case 1: return "Windows 95, ";
  case 2: return "Windows 98, ";
  case 3: return "Windows 98 SE, ";
  case 4: return "Windows ME, ";
  case 5: return "Windows NT, ";
  case 6: return "Windows 2000, ";
  case 7:
  case 8:
  case 9: return ProductLine(facts, version);
  default: return "Unknown windows version: " + ProductLine(facts, version);
  }
}

QString DriveKindText(DriveKind kind) {
  switch (kind) {
  case DriveKind::NoRootDir: return " No Root Dir<BR>";
  case DriveKind::Removable: return " Removable<BR>";
  case DriveKind::Fixed: return " Fixed - <BR>";
  case DriveKind::Remote: return " Remote<BR>";
  case DriveKind::Optical: return " Optical Drive<BR>";
  case DriveKind::RamDisk: return " Ram Disk<BR>";
  // Leaves the switch for the shared last line, which also serves a value outside the enumeration.
  // With no default label, compilers can warn when a new kind has no case.
  case DriveKind::Unknown: break;
  }
  return " Unkown<BR>";
}

} // namespace

QString BuildSystemReport(SystemFacts& facts) {
  QString report = "<HR>";
  report += "        SOFTWARE DETECTED<BR>";

  Guarded(report, ErrorHead("ERROR RECOVERING WINDOWS VERSION!!!"), [&] { report += OperatingSystemLine(facts); });
  Guarded(report, ErrorHead("ERROR RECOVERING Language system!!!"), [&] {
    // The whole line is put together before it is appended, so if LanguageName raises, no
    // half-written line precedes the error.
    report += "Language: " + facts.LanguageCode() + " - " + facts.LanguageName() + "<BR>";
  });
  Guarded(report, ErrorHead("ERROR RECOVERING Media Player VERSION!!!"),
          [&] { report += "Media Player version " + facts.MediaPlayerVersion() + "<BR>"; });

  report += "<P>        SOFTWARES RUNNING<BR>";
  // Declared outside the guarded section so that paths gathered before an error are still listed,
  // below the error line.
  QStringList processes;
  Guarded(report, ErrorHead("ERROR recovering list o SOFTWARES RUNNING!!!"),
          [&] { facts.RunningProcesses(processes); });
  for (const QString& path : processes) report += "-" + path + "<BR>";

  report += "<P>        HARDWARE DETECTED<BR>";
  Guarded(report, ErrorHead("ERROR recovering CPU information!!!"), [&] {
    const ProcessorFacts cpu = facts.Processor();
    // The explicit QString is needed because the literal and kIndent are both plain character
    // pointers, which cannot be added.
    report += QString("CPU: <BR>") + kIndent + " Manufacturer: " + cpu.Manufacturer + "<BR>" + kIndent +
              " Number of Cores: " + QString::number(cpu.NumberOfCores) + "<BR>" + kIndent +
              " Clock Speed: " + QString::number(cpu.CurrentClockSpeed) + "<BR>" + kIndent +
              " Description: " + cpu.Description + "<P>";
  });
  Guarded(report, ErrorHead("ERROR recovering DRIVERS AVALABLED!!!"), [&] {
    // Collected apart and appended as a whole, so when the drive query raises not even the heading
    // appears.
    QString block = "<P>Drivers Detected<BR>";
    for (const DriveFacts& drive : facts.Drives())
      block += kIndent + drive.Root + " - " + drive.FileSystem + DriveKindText(drive.Kind);
    report += block + "<BR>";
  });

  // Not guarded: without the disks, optical drives and display adapters
  // there is no hardware report at all.
  for (const DiskFacts& disk : facts.HardDisks())
    report += QString("Hard Drives: <BR>") + kIndent + " Model: " + disk.Model + "<BR>" + kIndent +
              " Size: " + FormatByteSize(double(disk.Size)) + "<BR>" + kIndent + " Interface: " +
              disk.InterfaceType + "<P>";
  // This heading is written once, even for an empty list; the disk and adapter headings are
  // written per item and so vanish when there is none.
  const QList<OpticalDriveFacts> opticalDrives = facts.OpticalDrives();
  report += "Optical Drives: <BR>";
  for (const OpticalDriveFacts& drive : opticalDrives)
    report += drive.MediaType + ":<BR>" + kIndent + " Model: " + drive.Caption + "<BR>";
  report += "<P>";
  for (const QString& adapter : facts.DisplayAdapters())
    report += QString("Display Adapter: <BR>") + kIndent + " Model: " + adapter + "<BR>";
  report += "<P>";

  Guarded(report, ErrorHead("ERROR recovering number of screens available!!!"), [&] {
    const QList<QSize> monitors = facts.Monitors();
    QString block;
    // Screens are numbered from 0: a single one gives "Monitor: 0" and, say, "1920x1080". With no
    // screens only the paragraph break is added.
    for (qsizetype i = 0; i < monitors.size(); ++i)
      block += "Monitor: " + QString::number(i) + "<BR>" + kIndent + " Resolution: " +
               QString::number(monitors[i].width()) + "x" + QString::number(monitors[i].height()) + "<BR>";
    report += block + "<P>";
  });
  Guarded(report, ErrorHead("ERROR recovering KIND of Connection!!!"),
          [&] { report += "Connection Kind: " + facts.ConnectionKind() + "<BR>"; });
  Guarded(report, ErrorHead("ERROR recovering TOTAL PHYSICAL MEMORY!!!"), [&] {
    report += "Total Physical Memory: " + FormatByteSize(double(facts.TotalPhysicalMemory())) + "<P>";
  });

  QStringList sound;
  // Not run through Guarded, which would add an error line of its own next to the sound card
  // message.
  try {
    sound = facts.SoundDevices();
  } catch (...) {
    sound.clear(); // every failure reads as no sound device
  }
  if (sound.isEmpty()) {
    report += "<FONT color=\"#FF0000\">Sound Card NOT detected!</FONT><BR>";
  } else {
    report += "Sound Card detected!<BR>";
    // Keeps the 31-character limit for any implementation of SystemFacts, not just the ALSA one.
    for (const QString& device : sound) report += kIndent + device.left(31) + "<BR>";
  }

  report += "<HR><P>";
  return report;
}

QString GetSystemReport(SystemReportHost& host) {
  // The facts object is owned here and released on return, also when the report raises.
  const auto facts = MakeSystemFacts(host);
  return BuildSystemReport(*facts);
}

} // namespace solvane
