#include "app/Settings.h"
#include "app/Usage.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace solvane {
namespace {

const QString kWork = QStringLiteral("/srv/work");
const QString kKeyText = QStringLiteral("MCowBQYDK2VwAyEA/0123456789abcdefghijklmnopqrstuvwxyzA="); // not 32 bytes

Settings FromArguments(const QStringList& arguments, const QProcessEnvironment& env = {}) {
  return Settings::Load(QStringLiteral("/nonexistent/"), env, arguments, kWork);
}

// The message of the refusal, or empty when the arguments were taken.
QString Refusal(const QStringList& arguments, const QProcessEnvironment& env = {}) {
  try {
    FromArguments(arguments, env);
  } catch (const SettingsError& e) {
    return e.Message();
  }
  return {};
}

TEST(SettingsArguments, UnknownOptionsAndBadValuesAreRefusedNamingTheOption) {
  struct Case {
    QStringList arguments;
    const char* named;
  };
  const Case cases[] = {
      {{"--drvie=/x"}, "--drvie"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"-x", "beta"}, "-x"},
      {{"--language", "XX"}, "--language"},
      {{"--language="}, "--language"},
      {{"--continue-on-report", "abc"}, "--continue-on-report"},
      {{"--continue-on-report=-1"}, "--continue-on-report"},
      {{"--progress=xml"}, "--progress"},
      {{"--drive"}, "--drive"},
      {{"--drive", "--headless"}, "--drive"},
      {{"--headless=yes"}, "--headless"},
      {{"--server"}, "--server"},
      {{"--max-rate=2X"}, "--max-rate"},
      {{"--max-rate=-1"}, "--max-rate"},
      {{"--max-rate=K"}, "--max-rate"},
      {{"--max-rate=99999999G"}, "--max-rate"},
      {{"--mirrors=ftp://m1"}, "--mirrors"},
      {{"beta", "extra"}, "\"extra\""},
      {{"--purge"}, "--purge works only with --remove"},
      {{"--no-trash", "beta"}, "--no-trash works only with --remove"},
      {{"--report-json=/nonexistent-dir/r.json"}, "--report-json: cannot write /nonexistent-dir/r.json"},
      {{"--ca-file=/nonexistent-dir/ca.pem"}, "--ca-file: cannot read /nonexistent-dir/ca.pem"},
  };
  for (const Case& c : cases) {
    const QString message = Refusal(c.arguments);
    EXPECT_TRUE(message.contains(QLatin1String(c.named)))
        << c.arguments.join(u' ').toStdString() << " -> " << message.toStdString();
  }
}

TEST(SettingsArguments, ValuesAreTakenInBothFormsAndNormalised) {
  const Settings s = FromArguments({"beta", "--drive", "disk", "--language=pt", "--continue-on-report", "2",
                                    "--server=http://127.0.0.1:8080/prefix//", "--headless",
                                    "--registry-dir=../reg", "--progress=JSON"});
  EXPECT_EQ(s.Drive, "/srv/work/disk/");
  EXPECT_EQ(s.Language, "PT");
  EXPECT_EQ(s.ContinueOnReport, 2);
  EXPECT_EQ(s.DownloadServer, "http://127.0.0.1:8080/prefix");
  EXPECT_TRUE(s.Headless);
  EXPECT_EQ(s.RegistryDir, "/srv/reg/");
  EXPECT_EQ(s.Positional, (QStringList{"beta"}));
  EXPECT_TRUE(s.ProgressJson());
  EXPECT_FALSE(FromArguments({}).ProgressJson());
  // An absolute drive keeps its place; the target is the drive + "solvane/".
  EXPECT_EQ(FromArguments({"--drive=/media/usb"}).Drive, "/media/usb/");
}

TEST(SettingsFiles, TheCaFileMustHoldACertificateAndTheReportFileMustBeWritable) {
  test::Sandbox sandbox;
  sandbox.write("ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  sandbox.write("empty.pem", "");
  sandbox.write("key.pem", "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n");
  QDir().mkpath(sandbox.file("folder"));
  const auto load = [&](const QStringList& arguments, const QProcessEnvironment& env = {}) {
    return Settings::Load(QStringLiteral("/nonexistent/"), env, arguments, sandbox.path());
  };
  const auto refusal = [&](const QStringList& arguments, const QProcessEnvironment& env = {}) {
    try {
      load(arguments, env);
    } catch (const SettingsError& e) {
      return e.Message();
    }
    return QString();
  };
  const Settings s = load({"--ca-file", "ca.pem", "--report-json", "out.json"});
  EXPECT_EQ(s.CaFile, sandbox.file("ca.pem"));
  EXPECT_EQ(s.ReportJson, sandbox.file("out.json"));
  // The check writes nothing that stays.
  EXPECT_EQ(QDir(sandbox.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);

  EXPECT_TRUE(refusal({"--ca-file=empty.pem"}).contains("holds no PEM certificate"));
  EXPECT_TRUE(refusal({"--ca-file=key.pem"}).contains("holds no PEM certificate"));
  EXPECT_TRUE(refusal({"--ca-file=folder"}).contains("--ca-file: cannot read"));
  EXPECT_TRUE(refusal({"--report-json=folder"}).contains("it is a folder"));

  // Without one of its own, the file curl's variables name, each refused by name.
  QProcessEnvironment env;
  env.insert("SSL_CERT_FILE", sandbox.file("ca.pem"));
  EXPECT_EQ(load({}, env).CaFile, sandbox.file("ca.pem"));
  env.insert("CURL_CA_BUNDLE", "missing.pem");
  EXPECT_TRUE(refusal({}, env).contains("environment variable CURL_CA_BUNDLE: cannot read " + sandbox.file("missing.pem")))
      << refusal({}, env).toStdString();
  EXPECT_EQ(load({"--ca-file=ca.pem"}, env).CaFile, sandbox.file("ca.pem"));
  env.insert("SOLVANE_CA_FILE", "empty.pem");
  EXPECT_TRUE(refusal({}, env).contains("environment variable SOLVANE_CA_FILE"));
}

TEST(SettingsArguments, RatesTakeSuffixesOfPowersOf1024AndMirrorsAreAListOfAddresses) {
  const struct {
    const char* text;
    qint64 bytes;
  } rates[] = {{"", 0}, {"0", 0}, {"1500", 1500}, {"500k", 512000}, {" 2M ", 2097152}, {"3G", 3221225472}};
  for (const auto& row : rates)
    EXPECT_EQ(FromArguments({QStringLiteral("--max-rate=") + row.text}).MaxRate, row.bytes) << row.text;
  EXPECT_EQ(FromArguments({}).MaxRate, 0);
  const Settings s = FromArguments({"--mirrors= http://m1:81/prefix/  https://m2 "});
  EXPECT_EQ(s.MirrorList(), (QStringList{"http://m1:81/prefix", "https://m2"}));
  EXPECT_TRUE(FromArguments({}).MirrorList().isEmpty());
}

TEST(SettingsArguments, AKeyIsItsTextOrAnAbsoluteFileName) {
  const QString text = QString::fromLatin1(QByteArray(32, '\x7f').toBase64());
  EXPECT_EQ(FromArguments({"--public-key=" + text}).PublicKey, text);
  EXPECT_EQ(FromArguments({"--public-key", "keys/publisher.pub"}).PublicKey, "/srv/work/keys/publisher.pub");
  // Text that is no key names a file, so that a message can name it in full.
  EXPECT_EQ(FromArguments({"--public-key", kKeyText}).PublicKey, kWork + u'/' + kKeyText);
}

TEST(SettingsSources, OptionsOverrideTheEnvironmentWhichOverridesSetupIni) {
  test::Sandbox sandbox;
  sandbox.write("publisher.pem", "pem");
  sandbox.write("setup.ini", "[Server]\nDownloadServer=http://ini/\nProbeUrl=http://probe-ini\n"
                             "[Security]\nPublicKey=publisher.pem\n[Paths]\nRegistryDir=reg\n");
  QProcessEnvironment env;
  env.insert("SOLVANE_SERVER", "http://env");
  env.insert("SOLVANE_INSTALLER_URL", "http://installer-env");

  const Settings fromIni = Settings::Load(sandbox.path(), {}, {}, kWork);
  EXPECT_EQ(fromIni.DownloadServer, "http://ini");
  // Relative files and folders in setup.ini are beside it.
  EXPECT_EQ(fromIni.PublicKey, sandbox.file("publisher.pem"));
  EXPECT_EQ(fromIni.RegistryDir, sandbox.file("reg/"));

  const Settings fromEnv = Settings::Load(sandbox.path(), env, {}, kWork);
  EXPECT_EQ(fromEnv.DownloadServer, "http://env");
  EXPECT_EQ(fromEnv.ProbeUrl, "http://probe-ini");
  EXPECT_EQ(fromEnv.InstallerUrl, "http://installer-env");

  const Settings fromOption = Settings::Load(sandbox.path(), env, {"--server", "http://option"}, kWork);
  EXPECT_EQ(fromOption.DownloadServer, "http://option");
}

TEST(SettingsUsage, TheUsageTextAndTheReadmeListEveryOptionSettingAndExitCode) {
  const QString usage = UsageText(QStringLiteral("solvane-setup"));
  QFile readmeFile(QStringLiteral(SOLVANE_TEST_SOURCE_DIR) + QStringLiteral("/README.md"));
  ASSERT_TRUE(readmeFile.open(QIODevice::ReadOnly));
  const QString readme = QString::fromUtf8(readmeFile.readAll());
  for (const SettingRow& row : Settings::Table()) {
    for (const char* column : {row.option, row.iniKey, row.environment}) {
      if (*column == '\0') continue;
      EXPECT_TRUE(usage.contains(QLatin1String(column))) << column;
      EXPECT_TRUE(readme.contains(u'`' + QLatin1String(column))) << column << " is not in the README";
    }
    EXPECT_TRUE(usage.contains(DefaultText(row))) << DefaultText(row).toStdString();
  }
  for (const ExitCodeRow& row : ExitCodeTable()) {
    const QString line = QStringLiteral("  %1  ").arg(int(row.code));
    EXPECT_TRUE(usage.contains(line + QString::fromUtf8(row.meaning).section(u' ', 0, 2))) << row.meaning;
    EXPECT_TRUE(readme.contains(QStringLiteral("| %1 | ").arg(int(row.code)))) << int(row.code);
  }
  for (const char* other : {"--help", "-h", "--version"}) EXPECT_TRUE(usage.contains(QLatin1String(other)));
}

} // namespace
} // namespace solvane
