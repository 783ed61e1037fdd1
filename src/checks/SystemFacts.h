#pragma once

#include "util/AppError.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace solvane {

// Raised when a source of system facts cannot be read.
class SystemFactsError : public AppError {
public:
  using AppError::AppError;
};

struct ProcessorFacts {
  QString Manufacturer;
  int NumberOfCores = 0;
  int CurrentClockSpeed = 0; // MHz
  QString Description;
};

enum class DriveKind { Unknown, NoRootDir, Removable, Fixed, Remote, Optical, RamDisk };

struct DriveFacts {
  QString Root;       // the drive's root folder, ending in "/"
  QString FileSystem; // "unknown" when it cannot be read
  DriveKind Kind = DriveKind::Unknown;
};

struct DiskFacts {
  QString Model;
  qint64 Size = 0; // bytes
  QString InterfaceType;
};

struct OpticalDriveFacts {
  QString MediaType;
  QString Caption;
};

// Where the system report takes its facts from. Each query may raise when
// its source cannot be read; lists come in the order the system gives them.
class SystemFacts {
public:
  virtual ~SystemFacts() = default;

  // True on Windows, where the report classifies the release.
  virtual bool IsWindows() = 0;
  // The Windows release class of GetWindowsVersion (0 when not Windows).
  virtual int WindowsVersion() = 0;
  // The operating system's product name and release (on Linux the
  // distribution's name and the kernel's version); empty when unknown.
  virtual QString OperatingSystemName() = 0;
  virtual QString OperatingSystemRelease() = 0;
  virtual bool Is64BitSystem() = 0;

  virtual QString LanguageCode() = 0;
  virtual QString LanguageName() = 0;
  virtual QString MediaPlayerVersion() = 0;
  // The programs of the user who runs the installer, by executable path.
  // Appends to `List`, which keeps what was gathered when the query raises.
  virtual void RunningProcesses(QStringList& List) = 0;

  virtual ProcessorFacts Processor() = 0;
  virtual QList<DriveFacts> Drives() = 0;
  virtual QList<DiskFacts> HardDisks() = 0;
  virtual QList<OpticalDriveFacts> OpticalDrives() = 0;
  virtual QStringList DisplayAdapters() = 0;
  virtual QList<QSize> Monitors() = 0; // resolutions in pixels
  virtual QString ConnectionKind() = 0;
  virtual qint64 TotalPhysicalMemory() = 0; // bytes
  // Product names of the sound output devices; never raises (empty: none).
  virtual QStringList SoundDevices() = 0;
};

// What only the installer window can tell: the media player's version and
// the kind of Internet connection.
class SystemReportHost {
public:
  virtual ~SystemReportHost() = default;
  virtual QString MediaPlayerVersion() = 0; // raises when the player is unusable
  virtual QString ConnectionKind() = 0;
};

// This computer's facts, read from /proc, /sys and the operating system;
// the media player version and the connection kind come from `host`.
std::unique_ptr<SystemFacts> MakeSystemFacts(SystemReportHost& host);

} // namespace solvane
