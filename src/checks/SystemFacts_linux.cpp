// System facts on Linux, from /proc, /sys and the mounted file systems.
#include "checks/SystemFacts.h"

#include "checks/RunningPrograms.h"
#include "checks/SoundDevices.h"
#include "platform/SystemInfo.h"
#include "util/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QSysInfo>

#include <cmath>

namespace solvane {
namespace {

// For sources the caller cannot do without: a failed open raises with the path and the system's
// reason. ReadAttribute is the counterpart for files whose absence is ordinary.
QString ReadOrRaise(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw SystemFactsError("Cannot read " + path + ": " + file.errorString());
  return QString::fromLocal8Bit(file.readAll());
}

// A small /sys attribute, trimmed; empty when it is not there.
QString ReadAttribute(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(file.readAll()).trimmed();
}

// The entries of a folder that must be readable when it exists; a missing
// folder means the system has none of these devices.
QStringList ListIfPresent(const QString& folder) {
  const QFileInfo info(folder);
  if (!info.exists()) return {};
  QDir dir(folder);
  if (!info.isDir() || !info.isReadable()) throw SystemFactsError("Cannot read " + folder);
  // The order is that of the names as text, so "card10" comes before "card2".
  return dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// "key : value" pairs of the first processor block of /proc/cpuinfo, and the
// number of processor blocks.
struct CpuInfo {
  QHash<QString, QString> first;
  int processors = 0;
};

CpuInfo ReadCpuInfo() {
  CpuInfo info;
  for (const QString& line : ReadOrRaise("/proc/cpuinfo").split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    const QString key = line.left(colon).trimmed();
    if (key == "processor") ++info.processors;
    // A block starts with its "processor" line, so the count is 1 throughout the first block and 2
    // from the second on, when storing stops. Within the first block the first value of a repeated
    // key wins.
    if (info.processors <= 1 && !info.first.contains(key)) info.first.insert(key, line.mid(colon + 1).trimmed());
  }
  return info;
}

// The block device behind a device node ("/dev/sda1" -> "sda1").
QString BlockName(const QString& device) {
  // Links are followed before "/dev/" is cut off, so a mapper name that points to /dev/dm-0 gives
  // "dm-0". A source outside /dev, such as "tmpfs", and a node that does not exist both give an
  // empty name.
  return device.startsWith("/dev/") ? QFileInfo(device).canonicalFilePath().mid(5) : QString();
}

bool IsRemovable(const QString& blockName) {
  if (blockName.isEmpty()) return false;
  // A partition's removable flag is its disk's, one folder up.
  const QString sysPath = QFileInfo("/sys/class/block/" + blockName).canonicalFilePath();
  // For "sda1" the resolved path ends in "sda/sda1": the first folder has no flag of its own and
  // reads as empty, then "sda" answers. A whole disk answers in the first round.
  for (const QString& folder : {sysPath, QFileInfo(sysPath).path()})
    if (ReadAttribute(folder + "/removable") == "1") return true;
  return false;
}

// The order of the tests decides. Network and memory file systems go first, by type, as they have
// no block device to look at. Optical comes before removable because optical drives usually set
// the removable flag too and would otherwise be reported as Removable.
DriveKind KindOf(const QStorageInfo& volume) {
  static const QStringList remote = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "afs",
                                     "ceph", "glusterfs", "davfs", "fuse.davfs2"};
  static const QStringList memory = {"tmpfs", "ramfs"};
  const QString type = QString::fromLatin1(volume.fileSystemType());
  const QString device = QString::fromLocal8Bit(volume.device());
  if (remote.contains(type)) return DriveKind::Remote;
  if (memory.contains(type)) return DriveKind::RamDisk;
  const QString block = BlockName(device);
  // The type alone is enough, so a disc image mounted through a loop device also counts as
  // optical.
  if (block.startsWith("sr") || type == "iso9660" || type == "udf") return DriveKind::Optical;
  if (IsRemovable(block)) return DriveKind::Removable;
  if (!block.isEmpty()) return DriveKind::Fixed;
  return DriveKind::Unknown;
}

// Works from the resolved device path, which names the buses between the computer and the disk.
// USB is tested first so that it wins whatever the disk is called. A path with "/ata1/" in it
// gives "IDE", SATA disks included, and SCSI is what remains when no other test matches.
QString InterfaceOf(const QString& name) {
  const QString device = QFileInfo("/sys/block/" + name).canonicalFilePath();
  if (device.contains("/usb")) return "USB";
  if (name.startsWith("nvme")) return "NVMe";
  if (name.startsWith("mmcblk")) return "MMC";
  if (device.contains("/virtio")) return "VirtIO";
  if (device.contains("/ata")) return "IDE";
  return "SCSI";
}

// One row of /proc/sys/dev/cdrom/info: its values, one per drive.
QStringList CdromRow(const QStringList& lines, const QString& title) {
  // The colon is part of the comparison, so "Can write DVD-R" does not pick up the "Can write
  // DVD-RAM" row. A row "drive name: sr1 sr0" gives the list sr1, sr0; a missing row gives an
  // empty list.
  for (const QString& line : lines)
    if (line.startsWith(title + ":")) return line.mid(title.size() + 1).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
  return {};
}

// Reads its sources anew on each query and caches nothing, so two calls may give different
// answers. It holds only a reference to the host, which must therefore outlive it.
class LinuxSystemFacts : public SystemFacts {
public:
  explicit LinuxSystemFacts(SystemReportHost& host) : host_(host) {}

  bool IsWindows() override { return false; }
  int WindowsVersion() override { return GetWindowsVersion(); }
  QString OperatingSystemName() override { return QSysInfo::prettyProductName(); }
  QString OperatingSystemRelease() override { return QSysInfo::kernelVersion(); }
  // Goes by the architecture's name: "x86_64" and "arm64" contain 64, "i386" does not.
  bool Is64BitSystem() override { return QSysInfo::currentCpuArchitecture().contains("64"); }
  QString LanguageCode() override { return GetSystemLanguageCode(); }
  QString LanguageName() override { return GetSystemLanguageName(); }
  QString MediaPlayerVersion() override { return host_.MediaPlayerVersion(); }
  void RunningProcesses(QStringList& List) override { GetUserPrograms(&List); }

  ProcessorFacts Processor() override {
    const CpuInfo info = ReadCpuInfo();
    const auto field = [&info](const char* key) { return info.first.value(key); };
    ProcessorFacts cpu;
    cpu.Manufacturer = field("vendor_id");
    // ARM kernels write no vendor_id line; their implementer code takes its place.
    if (cpu.Manufacturer.isEmpty()) cpu.Manufacturer = field("CPU implementer");
    cpu.NumberOfCores = field("cpu cores").toInt();
    // A missing "cpu cores" line converts to 0. The number of processor blocks then stands in,
    // which counts logical processors and so may exceed the number of cores.
    if (cpu.NumberOfCores == 0) cpu.NumberOfCores = info.processors;
    // Rounded to the nearest whole number: "2899.886" gives 2900. A missing line gives 0 and leads
    // to the fallback below.
    cpu.CurrentClockSpeed = int(std::lround(field("cpu MHz").toDouble()));
    // The cpufreq attribute is in kHz, so 2400000 becomes 2400 MHz. If that file is missing too,
    // the speed stays 0.
    if (cpu.CurrentClockSpeed == 0)
      cpu.CurrentClockSpeed = ReadAttribute("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq").toInt() / 1000;
    cpu.Description = field("model name");
    if (cpu.Description.isEmpty()) cpu.Description = field("Hardware");
    return cpu;
  }

  QList<DriveFacts> Drives() override {
    QList<DriveFacts> drives;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
      DriveFacts drive;
      drive.Root = WithSlash(volume.rootPath());
      // A volume that is not ready gets an empty name here, which the next line turns into
      // "unknown"; its kind is still worked out and it stays in the list.
      drive.FileSystem = volume.isReady() ? QString::fromLatin1(volume.fileSystemType()).left(31) : QString();
      if (drive.FileSystem.isEmpty()) drive.FileSystem = "unknown";
      drive.Kind = KindOf(volume);
      drives.append(drive);
    }
    return drives;
  }

  QList<DiskFacts> HardDisks() override {
    // ListIfPresent would return an empty list for a missing folder. Raising first keeps an
    // unavailable /sys from being taken for a computer without disks.
    if (!QFileInfo("/sys/block").isDir()) throw SystemFactsError("Cannot read /sys/block");
    QList<DiskFacts> disks;
    for (const QString& name : ListIfPresent("/sys/block")) {
      const QString folder = "/sys/block/" + name;
      // Loop, RAM and mapped devices have no hardware behind them; optical
      // drives are listed on their own.
      if (!QFileInfo::exists(folder + "/device") || name.startsWith("sr")) continue;
      DiskFacts disk;
      disk.Model = ReadAttribute(folder + "/device/model");
      // SD and eMMC cards have a "name" attribute where other disks have "model".
      if (disk.Model.isEmpty()) disk.Model = ReadAttribute(folder + "/device/name");
      // The kernel counts this size in units of 512 bytes whatever the disk's own sector size:
      // 1000215216 gives 512110190592 bytes. A missing attribute gives 0.
      disk.Size = ReadAttribute(folder + "/size").toLongLong() * 512;
      disk.InterfaceType = InterfaceOf(name);
      disks.append(disk);
    }
    return disks;
  }

  QList<OpticalDriveFacts> OpticalDrives() override {
    const QString source = "/proc/sys/dev/cdrom/info";
    // A missing file means no optical drives, while one that exists but cannot be opened raises in
    // the next step.
    if (!QFileInfo::exists(source)) return {};
    const QStringList lines = ReadOrRaise(source).split('\n');
    const QStringList names = CdromRow(lines, "drive name");
    const QStringList readsDvd = CdromRow(lines, "Can read DVD");
    const QStringList writesDvd = CdromRow(lines, "Can write DVD-R");
    const QStringList writesCd = CdromRow(lines, "Can write CD-R");
    QList<OpticalDriveFacts> drives;
    // Column i of each row belongs to the same drive. In a row that is too short, value(i) gives
    // an empty string, so a missing capability reads as "no".
    for (qsizetype i = 0; i < names.size(); ++i) {
      OpticalDriveFacts drive;
      // The first match wins: a drive that reads DVDs and writes only CDs is a "DVD-ROM", because
      // reading DVDs is tested before writing CDs.
      if (writesDvd.value(i) == "1")
        drive.MediaType = "DVD Writer";
      else if (readsDvd.value(i) == "1")
        drive.MediaType = "DVD-ROM";
      else if (writesCd.value(i) == "1")
        drive.MediaType = "CD Writer";
      else
        drive.MediaType = "CD-ROM";
      const QString device = "/sys/block/" + names[i] + "/device/";
      // The outer trim removes the joining space when vendor or model is missing. With both
      // missing nothing is left, and the kernel's name, such as "sr0", becomes the caption.
      drive.Caption = (ReadAttribute(device + "vendor") + " " + ReadAttribute(device + "model")).trimmed();
      if (drive.Caption.isEmpty()) drive.Caption = names[i];
      drives.append(drive);
    }
    return drives;
  }

  // One adapter per DRM card: its driver and PCI identity.
  QStringList DisplayAdapters() override {
    static const QRegularExpression card("^card\\d+$");
    QStringList adapters;
    for (const QString& name : ListIfPresent("/sys/class/drm")) {
      // The folder also holds the cards' outputs, such as "card0-HDMI-A-1"; the pattern's end
      // anchor keeps them out.
      if (!card.match(name).hasMatch()) continue;
      QString driver, pciId;
      for (const QString& line : ReadAttribute("/sys/class/drm/" + name + "/device/uevent").split('\n')) {
        // Both prefixes are seven characters long, so mid(7) leaves just the value.
        if (line.startsWith("DRIVER=")) driver = line.mid(7);
        if (line.startsWith("PCI_ID=")) pciId = line.mid(7);
      }
      // Driver "i915" with identity "8086:5917" gives "i915 (8086:5917)"; without a driver line
      // the card's own name, such as "card0", takes its place.
      QString model = driver.isEmpty() ? name : driver;
      if (!pciId.isEmpty()) model += " (" + pciId + ")";
      adapters.append(model);
    }
    return adapters;
  }

  // Connected outputs of the DRM cards, at their preferred (first) mode.
  QList<QSize> Monitors() override {
    static const QRegularExpression output("^card\\d+-");
    static const QRegularExpression mode("^(\\d+)x(\\d+)");
    QList<QSize> monitors;
    for (const QString& name : ListIfPresent("/sys/class/drm")) {
      // The hyphen in the pattern tells an output such as "card0-DP-1" from the card "card0"
      // itself.
      if (!output.match(name).hasMatch()) continue;
      const QString folder = "/sys/class/drm/" + name;
      if (ReadAttribute(folder + "/status") != "connected") continue;
      // The pattern has no end anchor, so "1920x1080i" also gives 1920 by 1080. A connected output
      // with an empty mode list does not match and is left out.
      const auto size = mode.match(ReadAttribute(folder + "/modes").section('\n', 0, 0));
      if (size.hasMatch()) monitors.append(QSize(size.captured(1).toInt(), size.captured(2).toInt()));
    }
    return monitors;
  }

  QString ConnectionKind() override { return host_.ConnectionKind(); }

  qint64 TotalPhysicalMemory() override {
    static const QRegularExpression total("^MemTotal:\\s+(\\d+)\\s*kB", QRegularExpression::MultilineOption);
    const auto match = total.match(ReadOrRaise("/proc/meminfo"));
    // Raising lets the report show an error instead of a memory size of zero.
    if (!match.hasMatch()) throw SystemFactsError("/proc/meminfo has no MemTotal");
    // The kernel's kB is 1024 bytes: 16384000 gives 16777216000.
    return match.captured(1).toLongLong() * 1024;
  }

  QStringList SoundDevices() override { return AlsaPlaybackDevices(); }

private:
  SystemReportHost& host_;
};

} // namespace

std::unique_ptr<SystemFacts> MakeSystemFacts(SystemReportHost& host) {
  return std::make_unique<LinuxSystemFacts>(host);
}

} // namespace solvane
