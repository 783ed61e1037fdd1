/*
 * Builds the run's settings from one table, whose rows tie a setting's INI key, environment
 * variable and option to a kind and to the field that holds the value. Load() reads setup.ini, the
 * environment and the arguments in that order, and Store() parses each value by its kind, so a
 * later source overwrites an earlier one. The source of each value is kept beside it, which lets a
 * check made after all reading name the option or variable to blame. A refused value throws
 * SettingsError. Apply() then puts the process-wide settings into effect.
 */
#include "app/Settings.h"

#include "net/RateLimit.h"
#include "net/TlsSettings.h"
#include "util/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <array>
#include <type_traits>

namespace solvane {
namespace {

using K = SettingKind;

// An empty INI key or environment name means that the setting cannot come from there, and a null
// default text makes DefaultText() print the field's own default. A Choice row's value name
// doubles as its list of accepted words. Sources uses the rows' addresses as keys, so the rows
// must be read in place, not copied.
constexpr std::array kTable{
    SettingRow{"download server (scheme, host, optional port and path prefix)", "Server/DownloadServer",
               "SOLVANE_SERVER", "--server", "URL", nullptr,
               "Where the channels, catalogues and archives are fetched from.", K::Address, &Settings::DownloadServer},
    SettingRow{"newest installer's download address", "Server/InstallerUrl", "SOLVANE_INSTALLER_URL",
               "--installer-url", "URL", nullptr,
               "The link the version page offers when a newer installer exists.", K::Text, &Settings::InstallerUrl},
    SettingRow{"connectivity probe address", "Server/ProbeUrl", "SOLVANE_PROBE_URL", "--probe-url", "URL",
               "the download server", "The address whose host and port must be reachable before a run starts.",
               K::Text, &Settings::ProbeUrl},
    SettingRow{"further servers holding the same channels, separated by spaces", "Server/Mirrors",
               "SOLVANE_MIRRORS", "--mirrors", "\"URL URL\"", "none",
               "A file that fails on one server is fetched from the next; the catalogue, its signature and the "
               "version files still come from the download server.",
               K::Addresses, &Settings::Mirrors},
    SettingRow{"registry folder (one INI file per root)", "Paths/RegistryDir", "SOLVANE_REGISTRY_DIR",
               "--registry-dir", "DIR", "~/.config/solvane/registry",
               "Where the installer keeps the target folder it installed into.", K::Folder, &Settings::RegistryDir},
    SettingRow{"publisher's Ed25519 public key", "Security/PublicKey", "SOLVANE_PUBLIC_KEY", "--public-key", "KEY",
               "none: not verified",
               "The path of the publisher's publisher.pem or publisher.pub (relative paths in setup.ini name a "
               "file beside it), or the one-line base64 text of publisher.pub. Never the private publisher.key.",
               K::Key, &Settings::PublicKey},
    SettingRow{"extra certificate authorities (PEM) trusted for \"https\", besides the system's",
               "Security/CaFile", "SOLVANE_CA_FILE", "--ca-file", "FILE", "CURL_CA_BUNDLE, else SSL_CERT_FILE, else none",
               "A PEM file of certificate authorities, trusted together with the system's (/etc/ssl/certs). "
               "Checked at start: a file that cannot be read or holds no certificate is refused.",
               K::File, &Settings::CaFile},
    SettingRow{"drive to install into (the target is DIR + solvane/)", "", "SOLVANE_DRIVE", "--drive", "DIR",
               "the home folder", "A relative folder is taken from the current folder.", K::Folder, &Settings::Drive},
    SettingRow{"display language of an unattended run", "", "", "--language", "EN|PT|ES", "the user's locale",
               "The language of the texts shown and of the modules installed.", K::Language, &Settings::Language},
    SettingRow{"unattended run", "", "", "--headless", "", nullptr,
               "Runs the flow on the terminal without a window (also without a display).", K::Switch, &Settings::Headless},
    SettingRow{"\"Continue\" presses of an unattended run", "", "", "--continue-on-report", "N", nullptr,
               "How often the report page's \"Continue\" is pressed to fetch the files that had problems again.",
               K::Count, &Settings::ContinueOnReport},
    SettingRow{"total wait for a server that went away", "Network/ReconnectWait", "SOLVANE_RECONNECT_WAIT",
               "--reconnect-wait", "SECONDS", "none in the window, 600 unattended",
               "How long the downloads may wait in all for the server to answer again; then the pass ends on the "
               "report page with the files still missing.",
               K::Count, &Settings::ReconnectWait},
    SettingRow{"cap on the download rate of the whole run", "Network/MaxRate", "SOLVANE_MAX_RATE", "--max-rate",
               "BYTES", "0: no cap",
               "Bytes per second over all connections; K, M and G multiply by 1024 once, twice and three times "
               "(2M is 2 MiB per second). 0 or empty: no cap.",
               K::Rate, &Settings::MaxRate},
    SettingRow{"archives unpacked while they arrive, from this size on", "Network/StreamFrom", "SOLVANE_STREAM_FROM",
               "--stream-from", "BYTES", "32M",
               "An archive of at least this size is fetched in file order and unpacked while it arrives, into a "
               "staging folder it leaves only once the whole archive matched; K, M and G as for --max-rate. 0: "
               "every archive is unpacked once whole.",
               K::Size, &Settings::StreamFrom},
    SettingRow{"remove the product instead of installing it", "", "", "--remove", "", nullptr,
               "Removes what the installation put down in the target folder (the drive's solvane/ or the one "
               "installed into; the user's own files stay), its registry values, desktop entry, menu entry and the "
               "firewall port it opened; the window asks first.",
               K::Switch, &Settings::Remove},
    SettingRow{"removal deletes instead of using the trash", "", "", "--no-trash", "", nullptr,
               "With --remove: the product's files are deleted instead of moved to the trash.", K::Switch, &Settings::NoTrash},
    SettingRow{"removal also takes the product's data", "", "", "--purge", "", nullptr,
               "With --remove: the product's data, database/ (settings and logs), goes too; the user's own files "
               "stay.", K::Switch, &Settings::Purge},
    SettingRow{"the run's outcome as JSON, written when it ends", "", "", "--report-json", "FILE", "none",
               "Exit code, page, modules installed, files that failed and why, bytes and seconds (see the README). "
               "Checked at start: a file that cannot be written is refused before anything is fetched.",
               K::File, &Settings::ReportJson},
    SettingRow{"progress for scripts", "", "", "--progress", "json|text", nullptr,
               "json: page changes, status texts, progress with bytes and rate, and messages as one JSON object "
               "per line on standard output, in place of the text lines and the bar.",
               K::Choice, &Settings::Progress},
};

// Each kind stores its value as one type: a row whose field holds another
// would only fail when the setting is given.
constexpr bool FieldFitsKind(const SettingRow& row) {
  // A new kind that stores a number or a flag needs a case of its own here; the default takes it
  // for text.
  switch (row.kind) {
    case K::Count: return std::holds_alternative<int Settings::*>(row.field);
    case K::Rate:
    case K::Size: return std::holds_alternative<qint64 Settings::*>(row.field);
    case K::Switch: return std::holds_alternative<bool Settings::*>(row.field);
    default: return std::holds_alternative<QString Settings::*>(row.field);
  }
}

constexpr bool EveryFieldFitsItsKind() {
  for (const SettingRow& row : kTable)
    if (!FieldFitsKind(row)) return false;
  return true;
}
// Checked while compiling, so that std::get in Store() cannot meet the wrong type: a Count row
// pointing at a qint64 field stops the build.
static_assert(EveryFieldFitsItsKind(), "a setting's field does not hold what its kind stores");

} // namespace

// The row's text goes first because some defaults are no plain value ("the home folder"); without
// one, the field of default-constructed Settings is formatted.
QString DefaultText(const SettingRow& row) {
  if (row.defaultText != nullptr) return QString::fromUtf8(row.defaultText);
  static const Settings defaults;
  // The lambda is compiled once for each field type, hence "if constexpr": the branches return
  // from different types, and QString::number() must not see a QString. int and qint64 share the
  // last branch.
  return std::visit(
      [](auto field) {
        const auto& value = defaults.*field;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
          return value;
        else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
          return value ? QStringLiteral("on") : QStringLiteral("off");
        else
          return QString::number(value);
      },
      row.field);
}

namespace {

// Table texts may be null or ""; both mean that the row has none.
bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// Where a value came from, as a message names it.
struct Source {
  QString what;      // "option --drive", "environment variable SOLVANE_DRIVE"
  QString baseDir;   // relative files and folders are taken from here (setup.ini: its folder)
};

// An absolute path ignores `baseDir`. cleanPath() resolves ".." and drops a trailing slash: with
// /opt/setup as base, "../keys/a.pem" becomes /opt/keys/a.pem.
QString Absolute(const QString& baseDir, const QString& path) {
  return QDir::cleanPath(QDir(baseDir).absoluteFilePath(QDir::fromNativeSeparators(path)));
}

// The base64 text of a 32-byte key, as publisher.pub holds it.
bool IsKeyText(const QString& text) {
  // Without the abort flag, characters outside the base64 alphabet would be skipped and a file
  // name could pass for a key. 32 bytes make 44 characters, padding included.
  const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  return decoded && decoded.decoded.size() == 32;
}

// Writes through the row's member pointer. `refuse` throws, and each case calls it before it
// writes, so a refused value leaves the field as it was.
void Store(Settings& s, const SettingRow& row, const QString& value, const Source& from) {
  const auto refuse = [&](const QString& why) {
    throw SettingsError(QStringLiteral("%1: %2").arg(from.what, why));
  };
  switch (row.kind) {
    // Kept exactly as given, surrounding blanks included.
    case K::Text: s.*std::get<QString Settings::*>(row.field) = value; return;
    case K::Address: {
      QString address = value.trimmed();
      while (address.endsWith(u'/')) address.chop(1);
      s.*std::get<QString Settings::*>(row.field) = address;
      return;
    }
    case K::Folder: {
      // Made absolute, an empty value would turn into the base folder itself. Kept empty, it lets
      // a later source take back a folder an earlier one gave.
      if (value.isEmpty()) {
        s.*std::get<QString Settings::*>(row.field) = value;
        return;
      }
      s.*std::get<QString Settings::*>(row.field) = WithSlash(Absolute(from.baseDir, value));
      return;
    }
    case K::File:
      // Empty stays empty here too, for the same reason: the checks in Load() read an empty file
      // name as "not set".
      s.*std::get<QString Settings::*>(row.field) = value.isEmpty() ? value : Absolute(from.baseDir, value);
      return;
    case K::Key: {
      // The key's base64 text stays as it is; anything else names a file,
      // made absolute so that messages name it in full.
      const QString trimmed = value.trimmed();
      // An existing file wins over a text that would also decode as a key. A text that is neither
      // is treated as a path, so a mistyped file name is later reported as a file and not as a bad
      // key.
      if (trimmed.isEmpty() || (!QFileInfo::exists(Absolute(from.baseDir, trimmed)) && IsKeyText(trimmed)))
        s.*std::get<QString Settings::*>(row.field) = trimmed;
      else
        s.*std::get<QString Settings::*>(row.field) = Absolute(from.baseDir, trimmed);
      return;
    }
    case K::Language: {
      const QString code = value.trimmed().toUpper();
      // Compared after trimming and upper-casing, so " pt" is accepted and stored as PT; an empty
      // value is refused.
      if (code != u"EN" && code != u"PT" && code != u"ES")
        refuse(QStringLiteral("\"%1\" is not a language; use EN, PT or ES").arg(value));
      s.*std::get<QString Settings::*>(row.field) = code;
      return;
    }
    case K::Count: {
      bool ok = false;
      // toInt() also fails on an empty text and on a number beyond int, such as 2147483648, so
      // both are refused and not stored as 0.
      const int number = value.trimmed().toInt(&ok);
      if (!ok || number < 0) refuse(QStringLiteral("\"%1\" is not a whole number from 0").arg(value));
      s.*std::get<int Settings::*>(row.field) = number;
      return;
    }
    case K::Rate:
    case K::Size: {
      // "2m" becomes "2M": the unit is 1048576, the letter is cut off and 2 * 1048576 = 2097152 is
      // stored. Without a letter the unit stays 1.
      QString text = value.trimmed().toUpper();
      qint64 unit = 1;
      if (text.endsWith(u'K')) unit = qint64(1) << 10;
      if (text.endsWith(u'M')) unit = qint64(1) << 20;
      if (text.endsWith(u'G')) unit = qint64(1) << 30;
      if (unit != 1) text.chop(1);
      // An entirely empty value means 0. A lone "K" also leaves an empty text, but its unit is
      // 1024, so it goes on to toLongLong() and is refused.
      bool ok = text.isEmpty() && unit == 1;
      // The limit is divided by the unit, so the test itself cannot overflow: with G it is 1024,
      // which lets "1024G" through and refuses "1025G".
      const qint64 number = ok ? 0 : text.toLongLong(&ok);
      // At most 1 TiB per second, so that the product cannot overflow.
      if (!ok || number < 0 || number > (qint64(1) << 40) / unit)
        refuse(row.kind == K::Size ? QStringLiteral("\"%1\" is not a size in bytes (such as 500K or 32M)").arg(value)
                                   : QStringLiteral("\"%1\" is not a rate in bytes per second (such as 500K or 2M)").arg(value));
      s.*std::get<qint64 Settings::*>(row.field) = number * unit;
      return;
    }
    case K::Addresses: {
      QStringList addresses;
      // Runs of spaces yield no empty addresses, and an empty value gives an empty list, which
      // clears the mirrors an earlier source named.
      for (QString address : value.split(u' ', Qt::SkipEmptyParts)) {
        while (address.endsWith(u'/')) address.chop(1);
        if (!address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://")))
          refuse(QStringLiteral("\"%1\" is not an http or https address").arg(address));
        addresses << address;
      }
      s.*std::get<QString Settings::*>(row.field) = addresses.join(u' ');
      return;
    }
    case K::Choice: {
      const QString word = value.trimmed().toLower();
      // The words come from the text the help shows for the value: "json|text" accepts json and
      // text, in any case.
      const QStringList words = QString::fromLatin1(row.valueName).split(u'|');
      if (!words.contains(word))
        refuse(QStringLiteral("\"%1\" is not one of %2").arg(value, words.join(QStringLiteral(", "))));
      s.*std::get<QString Settings::*>(row.field) = word;
      return;
    }
    // The value is not looked at. Switch rows have neither an INI key nor an environment name, so
    // only the bare option leads here.
    case K::Switch: s.*std::get<bool Settings::*>(row.field) = true; return;
  }
}

// The source of each setting's value, the last one that gave it.
using Sources = QHash<const SettingRow*, Source>;

void TakeIni(const QString& file, Settings& s, Sources& given) {
  // setup.ini is optional: without it the defaults stand.
  if (!QFileInfo(file).isFile()) return;
  QSettings ini(file, QSettings::IniFormat);
  // Relative paths in setup.ini start from its own folder, so they mean the same wherever the
  // installer is started from.
  const QString folder = QFileInfo(file).absolutePath();
  for (const SettingRow& row : kTable) {
    if (Empty(row.iniKey)) continue;
    const QString key = QString::fromLatin1(row.iniKey);
    if (!ini.contains(key)) continue;
    const Source from{QStringLiteral("%1 in %2").arg(key, file), folder};
    Store(s, row, ini.value(key).toString(), from);
    given.insert(&row, from);
  }
}

void TakeEnvironment(const QProcessEnvironment& env, const QString& workingDir, Settings& s, Sources& given) {
  for (const SettingRow& row : kTable) {
    if (Empty(row.environment)) continue;
    const QString name = QString::fromLatin1(row.environment);
    // A variable that is set but empty counts as given: it can blank a text from setup.ini, and a
    // Count setting refuses it.
    if (!env.contains(name)) continue;
    const Source from{QStringLiteral("environment variable ") + name, workingDir};
    Store(s, row, env.value(name), from);
    given.insert(&row, from);
  }
}

// Matches the whole spelling, with no abbreviations; null when no row has the option.
const SettingRow* RowOfOption(const QString& option) {
  for (const SettingRow& row : kTable)
    if (option == QLatin1String(row.option)) return &row;
  return nullptr;
}

void TakeArguments(const QStringList& arguments, const QString& workingDir, Settings& s, Sources& given) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // These have no row in the table and would otherwise be refused as unknown options.
    if (argument == u"--help" || argument == u"-h" || argument == u"--version") continue;
    // A lone "-" counts as an ordinary argument. How many there may be is checked in
    // CheckCombinations(), once all are collected.
    if (!argument.startsWith(u'-') || argument == u"-") {
      s.Positional << argument;
      continue;
    }
    const qsizetype equals = argument.indexOf(u'=');
    const QString option = equals < 0 ? argument : argument.left(equals);
    const SettingRow* row = RowOfOption(option);
    if (row == nullptr)
      throw SettingsError(QStringLiteral("unknown option %1").arg(option));
    const Source from{QStringLiteral("option ") + option, workingDir};
    // A repeated option replaces both the value and its source, so the last one counts.
    given.insert(row, from);
    // Handled before a value is looked for, so that in "--headless beta" the word beta stays a
    // separate argument.
    if (row->kind == K::Switch) {
      if (equals >= 0) throw SettingsError(QStringLiteral("option %1 takes no value").arg(option));
      Store(s, *row, {}, from);
      continue;
    }
    QString value;
    // The value follows "=" or is the next argument, unless that begins with "--"; such a value
    // has to be written with "=". A single dash is let through, so "--reconnect-wait -5" reaches
    // Store(), which refuses the number.
    if (equals >= 0) {
      value = argument.mid(equals + 1);
    } else if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QStringLiteral("--"))) {
      // Steps over the value, which would otherwise be read again as an argument of its own.
      value = arguments[++i];
    } else {
      throw SettingsError(
          QStringLiteral("option %1 needs a value (%1=%2)").arg(option, QLatin1String(row->valueName)));
    }
    Store(s, *row, value, from);
  }
}

// Finds a row by the field it fills, so callers need not repeat an option's spelling. SettingField
// wraps the pointer in the variant that rows hold, and equality needs the same type and the same
// member.
const SettingRow& RowOf(QString Settings::*text) {
  for (const SettingRow& row : kTable)
    if (row.field == SettingField(text)) return row;
  // A logic_error and not a SettingsError, since no input of the user's can cause it: the table
  // lacks a row for the field.
  throw std::logic_error("a setting without a row");
}

const SettingRow& RowOf(bool Settings::*flag) {
  for (const SettingRow& row : kTable)
    if (row.field == SettingField(flag)) return row;
  throw std::logic_error("a setting without a row");
}

// Without a CA file of its own, the file libcurl's command-line tool would
// take: CURL_CA_BUNDLE, else SSL_CERT_FILE.
void TakeCurlCaFile(const QProcessEnvironment& env, const QString& workingDir, Settings& s, Sources& given) {
  // Any of the installer's own sources goes before curl's variables; one that gave an empty value
  // counts as none.
  if (!s.CaFile.isEmpty()) return;
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const QString value = env.value(QString::fromLatin1(name));
    // An empty variable is passed over, so an empty CURL_CA_BUNDLE still leaves SSL_CERT_FILE its
    // turn.
    if (value.isEmpty()) continue;
    s.CaFile = Absolute(workingDir, value);
    // Recorded under the CaFile row, so that CheckCaFile() names this variable when it refuses the
    // file.
    given.insert(&RowOf(&Settings::CaFile), {QStringLiteral("environment variable ") + QLatin1String(name), workingDir});
    return;
  }
}

// A certificate file libcurl could not use would fail every "https"
// connection with a message that blames the server.
void CheckCaFile(const QString& file, const Source& from) {
  QFile in(file);
  if (QFileInfo(file).isDir() || !in.open(QIODevice::ReadOnly))
    throw SettingsError(QStringLiteral("%1: cannot read %2 (%3)")
                            .arg(from.what, file, QFileInfo::exists(file) ? QStringLiteral("not a readable file")
                                                                          : QStringLiteral("no such file")));
  // Searches the first 16 MiB for the opening marker and does not parse the certificates, so a
  // damaged one passes this check.
  if (!in.read(qint64(16) << 20).contains("-----BEGIN CERTIFICATE-----"))
    throw SettingsError(QStringLiteral("%1: %2 holds no PEM certificate").arg(from.what, file));
}

// The report is written when the run ends; a file that cannot be written
// is refused before the run starts, not found out after it.
void CheckWritable(const QString& file, const Source& from) {
  const QFileInfo info(file);
  const QString folder = info.absolutePath();
  // The first test that fails gives the reason. The last one creates a real temporary file,
  // removed when `probe` goes out of scope, so an existing writable file is still refused when its
  // folder takes no new one.
  QString why;
  if (info.isDir())
    why = QStringLiteral("it is a folder");
  else if (!QFileInfo(folder).isDir())
    why = QStringLiteral("the folder %1 does not exist").arg(folder);
  else if (info.exists() && !info.isWritable())
    why = QStringLiteral("the file is read-only");
  else if (QTemporaryFile probe(folder + QStringLiteral("/.report-probe-XXXXXX")); !probe.open())
    why = QStringLiteral("the folder %1 takes no file").arg(folder);
  if (!why.isEmpty()) throw SettingsError(QStringLiteral("%1: cannot write %2 (%3)").arg(from.what, file, why));
}

void CheckCombinations(const Settings& s, const Sources& given) {
  if (s.Positional.size() > 1)
    throw SettingsError(QStringLiteral("unexpected argument \"%1\": the only argument is the channel (\"%2\")")
                            .arg(s.Positional[1], s.Positional[0]));
  // The two flags below are valid in a removal; the limit of one plain argument above holds there
  // too.
  if (s.Remove) return;
  for (bool Settings::*flag : {&Settings::Purge, &Settings::NoTrash}) {
    const SettingRow& row = RowOf(flag);
    // The recorded source gives the message its subject: "option --purge works only with
    // --remove".
    if (s.*flag && given.contains(&row))
      throw SettingsError(QStringLiteral("%1 works only with --remove").arg(given.value(&row).what));
  }
}

} // namespace

// The span refers to the static table, so it and the row addresses stay valid for the whole
// program.
std::span<const SettingRow> Settings::Table() { return kTable; }

Settings Settings::Load(const QString& exeFolder, const QProcessEnvironment& env, const QStringList& arguments,
                        const QString& workingDir) {
  Settings s;
  Sources given;
  // `exeFolder` must end in "/", as the file name is appended directly. Each value is parsed as it
  // is read: a malformed MaxRate in setup.ini is refused even when --max-rate would replace it.
  TakeIni(exeFolder + QStringLiteral("setup.ini"), s, given);
  TakeEnvironment(env, workingDir, s, given);
  TakeArguments(arguments, workingDir, s, given);
  // Has to follow the arguments, as it steps in only when none of the three sources left a CA
  // file.
  TakeCurlCaFile(env, workingDir, s, given);
  CheckCombinations(s, given);
  // Files are examined only now, in their final setting: a CA file that setup.ini names and
  // --ca-file replaces is never opened.
  if (!s.CaFile.isEmpty()) CheckCaFile(s.CaFile, given.value(&RowOf(&Settings::CaFile)));
  if (!s.ReportJson.isEmpty()) CheckWritable(s.ReportJson, given.value(&RowOf(&Settings::ReportJson)));
  return s;
}

void Settings::Apply() const {
  // Takes the place of whatever the variable held, so a folder from setup.ini or --registry-dir
  // reaches code that reads the environment. With no folder set, the variable is left alone.
  if (!RegistryDir.isEmpty()) qputenv("SOLVANE_REGISTRY_DIR", RegistryDir.toLocal8Bit());
  // Passed on even when empty, as is a MaxRate of 0, which stands for no cap.
  SetCertificateAuthorityFile(CaFile);
  RateLimit::SetCap(MaxRate);
}

// Looks at the raw arguments, so help can be asked for without Load(), which would throw on a
// wrong option beside it.
bool AsksForHelp(const QStringList& arguments) {
  return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
}

} // namespace solvane
