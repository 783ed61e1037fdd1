#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace solvane {

// The installer's settings. Compiled-in defaults, overridden by "setup.ini"
// beside the executable, then by environment variables, then by command-line
// options. The first positional argument is not a setting: it stays the
// server channel.
//
//   setting                 setup.ini key            environment               option
//   download server         Server/DownloadServer    SOLVANE_SERVER            --server=URL
//   installer download      Server/InstallerUrl      SOLVANE_INSTALLER_URL     --installer-url=URL
//   connectivity probe      Server/ProbeUrl          SOLVANE_PROBE_URL         --probe-url=URL
//   registry folder         Paths/RegistryDir        SOLVANE_REGISTRY_DIR      --registry-dir=DIR
//   publisher's public key  Security/PublicKey       SOLVANE_PUBLIC_KEY        --public-key=KEY
//   extra CA certificates   Security/CaFile          SOLVANE_CA_FILE           --ca-file=FILE
//   headless front-end      -                        -                         --headless
//   drive to install into   -                        SOLVANE_DRIVE             --drive=DIR
//   display language        -                        -                         --language=EN|PT|ES
//   unattended "Continue"   -                        -                         --continue-on-report=N
// Every option may also be given as "--name value".
struct Settings {
  // Scheme, host, optional port, optional path prefix; no trailing "/".
  QString DownloadServer = QStringLiteral("http://download.solvane.com");
  QString InstallerUrl = QStringLiteral("http://www.solvane.com/download/setup");
  // Empty: the download server itself.
  QString ProbeUrl;
  QString RegistryDir;
  // The publisher's Ed25519 public key: the path of a PEM file or the base64
  // text of its 32 bytes. Empty: the channel is not verified.
  QString PublicKey;
  // A PEM file of certificate authorities that libcurl trusts for "https"
  // (instead of the system's); empty: the system's.
  QString CaFile;
  bool Headless = false;
  QString Drive;
  QString Language;
  // How often an unattended run presses "Continue" on the report page.
  int ContinueOnReport = 0;
  // Command-line arguments that are not options, in order.
  QStringList Positional;

  // The address the connectivity probe connects to.
  QString EffectiveProbeUrl() const { return ProbeUrl.isEmpty() ? DownloadServer : ProbeUrl; }

  // Reads setup.ini in `exeFolder`, then `env`, then `arguments` (without the
  // program name). Unknown options are kept out of Positional and ignored.
  static Settings Load(const QString& exeFolder, const QProcessEnvironment& env, const QStringList& arguments);

  // Makes the registry folder effective for the registry store and the
  // certificate authority file for every connection.
  void Apply() const;
};

} // namespace solvane
