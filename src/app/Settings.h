#pragma once

#include "util/AppError.h"

#include "net/ArrivingParts.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <span>
#include <variant>

namespace solvane {

struct Settings;

// A setting given a value it cannot take, or an option the installer does not
// know. The message names the option, variable or setup.ini key.
class SettingsError : public AppError {
public:
  using AppError::AppError;
  QString Message() const { return message(); }
};

// How a setting's text becomes its value.
enum class SettingKind {
  Text,     // any text, the empty text included
  Address,  // an address; trailing "/" removed
  Folder,   // a folder; made absolute, ending in "/"
  File,     // a file; made absolute (setup.ini: beside it)
  Key,      // a file (made absolute when it is one) or a key's text
  Language, // EN, PT or ES, any letter case
  Count,    // a whole number from 0
  Rate,     // bytes per second: a whole number from 0 with an optional K, M or G (1024 each); empty: 0
  Size,     // bytes, written as a Rate is
  Addresses,// addresses separated by spaces; trailing "/" removed from each
  Choice,   // one of the words of valueName ("json|text"), any letter case
  Switch,   // an option without a value
};

// Where a setting's value goes in Settings, typed by what it holds.
using SettingField = std::variant<QString Settings::*, int Settings::*, bool Settings::*, qint64 Settings::*>;

// One row of the settings table. The table drives setup.ini, the environment,
// the command-line options, the usage text and, by hand, the README. Empty
// iniKey or environment: not read from there.
struct SettingRow {
  const char* name;         // what it is, for the usage text
  const char* iniKey;       // "Server/DownloadServer"
  const char* environment;  // "SOLVANE_SERVER"
  const char* option;       // "--server"
  const char* valueName;    // "URL"; empty for a switch
  const char* defaultText;  // the default as the usage text shows it; nullptr: the field's own (DefaultText)
  const char* help;         // one sentence or two
  SettingKind kind;
  // The field the value goes into: text for Text .. Addresses and Choice, a
  // whole number for Count, a flag for Switch, an amount for Rate.
  SettingField field;
};

// The installer's settings. Compiled-in defaults, overridden by "setup.ini"
// beside the executable, then by environment variables, then by command-line
// options ("--name=value" or "--name value"). Arguments that are not options
// are positional: the first is the server channel.
struct Settings {
  // Scheme, host, optional port, optional path prefix; no trailing "/".
  QString DownloadServer = QStringLiteral("http://download.solvane.com");
  QString InstallerUrl = QStringLiteral("http://www.solvane.com/download/setup");
  // Empty: the download server itself.
  QString ProbeUrl;
  QString RegistryDir;
  // The publisher's Ed25519 public key: the path of a PEM file or of a file
  // holding the base64 text of its 32 bytes, or that text itself. Empty: the
  // channel is not verified.
  QString PublicKey;
  // A PEM file of certificate authorities that libcurl trusts for "https"
  // besides the system's folder of them; empty: the system's alone.
  QString CaFile;
  bool Headless = false;
  // Absolute, ending in "/"; empty: the home folder.
  QString Drive;
  // "EN", "PT" or "ES"; empty: the user's locale.
  QString Language;
  // How often an unattended run presses "Continue" on the report page.
  int ContinueOnReport = 0;
  // Seconds the downloads may wait in total for a server to come back before
  // the pass ends on the report page; -1: the front-end's default (no limit
  // in the window, ten minutes unattended).
  int ReconnectWait = -1;
  // Removal instead of installation: --remove, with --no-trash the files
  // are deleted instead of going to the trash, with --purge database/ goes too.
  bool Remove = false;
  bool NoTrash = false;
  bool Purge = false;
  // Where the run's outcome is written as JSON when it ends; empty: nowhere.
  QString ReportJson;
  // "text" (lines and a bar) or "json" (one JSON object per line).
  QString Progress = QStringLiteral("text");
  // The cap on the whole run's download rate, bytes per second; 0: none.
  qint64 MaxRate = 0;
  // Archives of at least this many bytes are unpacked while they arrive; 0:
  // every archive is unpacked once whole.
  qint64 StreamFrom = kStreamedArchiveSize;
  // Further servers holding the same channels as DownloadServer, separated
  // by spaces, each without a trailing "/"; empty: none.
  QString Mirrors;
  // Command-line arguments that are not options, in order.
  QStringList Positional;

  // The address the connectivity probe connects to.
  QString EffectiveProbeUrl() const { return ProbeUrl.isEmpty() ? DownloadServer : ProbeUrl; }
  bool ProgressJson() const { return Progress == u"json"; }
  QStringList MirrorList() const { return Mirrors.split(u' ', Qt::SkipEmptyParts); }

  // Every setting, in the order the usage text lists them.
  static std::span<const SettingRow> Table();

  // Reads setup.ini in `exeFolder`, then `env`, then `arguments` (without the
  // program name); relative files and folders given in the environment or on
  // the command line are taken from `workingDir`. Throws SettingsError for an
  // unknown option, an option without its value and a value the setting
  // cannot take, a second positional argument, --purge or --no-trash without
  // --remove, a CA file that cannot be read and a report file that cannot be
  // written. Without a CA file of its own, CURL_CA_BUNDLE or else
  // SSL_CERT_FILE of `env` names it, as for libcurl's command-line tool.
  static Settings Load(const QString& exeFolder, const QProcessEnvironment& env, const QStringList& arguments,
                       const QString& workingDir);

  // Makes the registry folder effective for the registry store and the
  // certificate authority file for every connection.
  void Apply() const;
};

// The default of `row` as the usage text shows it: its defaultText, else the
// value its field has in Settings before anything is read.
QString DefaultText(const SettingRow& row);

// "--help" or "-h" among the arguments.
bool AsksForHelp(const QStringList& arguments);

} // namespace solvane
