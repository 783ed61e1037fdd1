// solvane-publish: builds the download server tree (and optionally the
// installation media) that Solvane Setup installs from.
#include "tools/publish/KeyFiles.h"
#include "tools/publish/Publisher.h"
#include "util/AppError.h"
#include "util/UtilVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <clocale>
#include <optional>
#include <cstring>

namespace {

// Shown by --help through the parser. The text repeats defaults that are set elsewhere, such as
// the channel name and the worked-out version, so a change there needs a change here. The raw
// string ends at the first closing parenthesis directly followed by a double quote, so the text
// may not contain that pair.
const char kDescription[] = R"(Builds a channel for Solvane Setup from a product folder, ready for any static web server.

Usage: solvane-publish PRODUCT_DIR OUT_DIR [options]
       solvane-publish keygen KEYDIR
       solvane-publish rotate-key OLD_KEY NEXT_KEYDIR

keygen writes a new Ed25519 key pair into KEYDIR: publisher.key (the private key,
PEM, mode 0600: keep it secret, pass it with --key), publisher.pem (the public key,
PEM) and publisher.pub (the same public key as one line of base64). Give either
public form to the installer (setup.ini Security/PublicKey, SOLVANE_PUBLIC_KEY or
--public-key). An existing key is never replaced.

With --key PRIVATE_KEY_FILE the channel is signed: the catalogue carries the SHA-256
of every module archive, of the animation and of every file list, each file list
entry the SHA-256 of its archive, and idxmodules.xml.sig (the detached Ed25519
signature of the catalogue's bytes, base64) lies beside every idxmodules.xml.
A signed catalogue also carries its sequence number (SEQUENCE: one more than that
of the catalogue already in OUT_DIR's install/, 1 for the first; --sequence N sets
it) and its expiry date (EXPIRES, UTC: 30 days after publishing; --expires
YYYY-MM-DD sets it, a date in the past with a warning). Installers refuse a
catalogue whose sequence is below one they accepted, and a catalogue from the
second day after its expiry on: publish again (unchanged files stay) well before
it expires.

rotate-key makes a new key pair in NEXT_KEYDIR (unless one is there) and writes
NEXT_KEYDIR/publisher.rotation: the new public key signed with OLD_KEY (after the
rotations beside OLD_KEY, if any). Publish with --key NEXT_KEYDIR/publisher.key
from then on: the catalogue carries the rotations (KEY_ROTATION), installers that
trust the old key accept it and trust only the new key from then on. Keep
publisher.rotation beside the new key; installers that have not run since still
need it.

Writes, below OUT_DIR:
  maintenance.xml                  status "open", or "blocked" with --maintenance blocked
  <channel>/install/               what a fresh installation reads:
      installversion.xml           the installer version the channel asks for (version)
      idxmodules.xml               the module catalogue
      brain.wmv.7z                 the animation
      <name>_win32_<lang>.7z       one archive per module and language
      <name>.png, sdk.png, <avatar>/icon.png   module icons
  <channel>/update/                what a repair reads: the same catalogue, version,
                                   animation and icons, one archive per file at its
                                   installed path + ".7z", and per module and language
                                   the file list <module folder><name>_win32_<lang>.xml
With --offline MEDIA_DIR, MEDIA_DIR gets install/ and update/ together: copy the
installer beside them and it installs (or repairs) from there without a server.
Files that already hold the right bytes are not touched; files of an earlier
publish that no longer belong are deleted from install/ and update/.

PRODUCT_DIR holds product.ini, the animation and one folder per module named like
the module. A module's folder is laid out as its files lie below the installer's
target folder (kernel/modules/kernel/bin/win32/kernel.exe is installed as
modules/kernel/bin/win32/kernel.exe). Paths must be lower case plain ASCII without
spaces or # % ? & < > " \ and without ".7z": the installer lower-cases every listed
path, so a path with capitals is refused with its name.

What the installer expects of the product (a publish without it warns; both
programs must be executable, and a folder no module names is warned about):
  modules/kernel/bin/win32/kernel.exe   the program the installer starts at the end
                                        of every installation
  solvane.exe                           the program the desktop entry points to
                                        (at the top of the target folder)
  the animation                         required: the installer always fetches
                                        brain.wmv.7z and plays it while it works
Module icons come from the modules' own folders: modules/<name>/images/icon.png,
modules/agent/characters/<name>/icon.png for the avatars group, and
sdk/images/icon.png for the module sdk (the kernel has none). A module whose folder
holds its icon gets it published beside the catalogue, which names it; a module
without one has no icon and the installer asks for none.

product.ini ("#" or ";" starts a comment line; keys ignore letter case):
  [product]
  version = 2.2026.12.22       the installer version clients compare with their own:
                               an installer older than it shows the out-of-date page
                               (else --version, else this tool's own; a version newer
                               than this tool's build is warned about)
  animation = brain.wmv        the animation video, relative to PRODUCT_DIR (default
                               brain.wmv); required
  [module kernel]              one section per module, in catalogue order
  group = core                 "avatars" marks an assistant character
  languages = EN,PT,ES         EN, PT and/or ES, the installer's languages (default all
                               three); a language that some installed modules lack
                               is warned about
  selected = true              installed by default: true or false, nothing else
  installation = true          listed for installation at all: true or false
  dependences = agent          stored in the catalogue as written
  platforms = win32            stored in the catalogue as written
  caption.EN = Kernel          every language the module lists needs its caption.XX
  info.EN = The <b>core</b> of the assistant.   and its info.XX (HTML)
  only.EN = modules/agent/voices/languages/enu/   files (or folders ending "/") that go
                               to that language's archive only; others go to every language
  db = modules/kernel/data/memory.db   files listed with format DB: a repair never replaces them
The animation's entry (digest and size of brain.wmv.7z) goes, per language, into
the file list of the first module installed in that language.)";

// libarchive drops non-ASCII names in the "C" locale.
void UseUtf8Locale() {
  // The empty name adopts the locale of the environment; the result is null when the system does
  // not have that locale.
  const char* current = std::setlocale(LC_ALL, "");
  // Both spellings occur in locale names. "en_US.UTF-8" and "en_US.utf8" are kept, while "C" or a
  // null result is replaced.
  if (current == nullptr || (std::strstr(current, "UTF-8") == nullptr && std::strstr(current, "utf8") == nullptr))
    std::setlocale(LC_ALL, "C.UTF-8");
}

} // namespace

// Handles keygen and rotate-key first and otherwise publishes a channel. The exit code is 0 on
// success, 1 when the work itself fails and 2 when the arguments checked here make no sense.
int main(int argc, char** argv) {
  UseUtf8Locale();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("solvane-publish"));
  // Progress and results go to standard output; usage errors, failures and warnings go to standard
  // error, so the two can be redirected separately.
  QTextStream out(stdout);
  QTextStream err(stderr);

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(kDescription));
  parser.addHelpOption();
  // These declarations only feed the help text. QCommandLineParser does not enforce the number of
  // positional arguments, so each command counts its own further down.
  parser.addPositionalArgument(QStringLiteral("PRODUCT_DIR"), QStringLiteral("The product folder."));
  parser.addPositionalArgument(QStringLiteral("OUT_DIR"), QStringLiteral("The server's root folder."));
  // This default is the one that takes effect, because the channel in PublishOptions is
  // overwritten with the parser's value in every publish.
  const QCommandLineOption channel(QStringLiteral("channel"), QStringLiteral("Channel folder (default release)."),
                                   QStringLiteral("NAME"), QStringLiteral("release"));
  // Has no default, so leaving it out gives an empty string, which means no media folder.
  const QCommandLineOption offline(QStringLiteral("offline"), QStringLiteral("Also write an installation media folder."),
                                   QStringLiteral("MEDIA_DIR"));
  // The state is written anew by each publish. A server that was blocked goes back to open on the
  // next run that leaves this option out.
  const QCommandLineOption maintenance(QStringLiteral("maintenance"),
                                       QStringLiteral("open (default) or blocked: refuse installations."),
                                       QStringLiteral("STATE"), QStringLiteral("open"));
  const QCommandLineOption reason(QStringLiteral("reason"),
                                  QStringLiteral("With --maintenance blocked: the reason kept in maintenance.xml."),
                                  QStringLiteral("TEXT"));
  // An empty value lets ChosenVersion move on to the manifest and then to the fallback.
  const QCommandLineOption version(QStringLiteral("version"),
                                   QStringLiteral("Installer version the channel asks for (default: the manifest's, "
                                                  "else this tool's own)."),
                                   QStringLiteral("X.Y.Z.W"));
  // Only the number format is checked in main; the range is checked by Publish. So "--level x"
  // ends with exit code 2 and "--level 12" with 1.
  const QCommandLineOption level(QStringLiteral("level"), QStringLiteral("LZMA2 compression level 0-9 (default 6)."),
                                 QStringLiteral("N"), QStringLiteral("6"));
  // The default 0 lets ArchiveThreads choose the number of threads.
  const QCommandLineOption jobs(QStringLiteral("jobs"),
                                QStringLiteral("Archives built at once (default: one per processor, at most 4; each takes about 100 MiB at level 6)."),
                                QStringLiteral("N"), QStringLiteral("0"));
  const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Print only the summary."));
  const QCommandLineOption key(QStringLiteral("key"),
                               QStringLiteral("Sign the channel with this Ed25519 private key (PEM, from keygen)."),
                               QStringLiteral("PRIVATE_KEY_FILE"));
  // Neither this option nor --expires has a default value here, because the code below must tell
  // "not given" from any given value.
  const QCommandLineOption sequence(QStringLiteral("sequence"),
                                    QStringLiteral("With --key: the catalogue's sequence number (default: one more "
                                                   "than the published one)."),
                                    QStringLiteral("N"));
  const QCommandLineOption expires(QStringLiteral("expires"),
                                   QStringLiteral("With --key: the catalogue's expiry date, UTC (default: 30 days "
                                                  "from today)."),
                                   QStringLiteral("YYYY-MM-DD"));
  parser.addOptions({channel, offline, maintenance, reason, version, level, jobs, quiet, key, sequence, expires});
  // Ends the program by itself for --help and for unknown options, so the code below sees only
  // options declared above.
  parser.process(app);

  // Returns the exit code as well as printing, so that a check can report and leave in one
  // statement.
  const auto usage = [&](const QString& message) {
    err << "solvane-publish: " << message << "\n" << "Try 'solvane-publish --help'.\n";
    return 2;
  };
  // The word is recognised only as the first positional argument and exactly as spelt. A product
  // folder that is really called keygen can still be published by writing it as ./keygen.
  if (!parser.positionalArguments().isEmpty() && parser.positionalArguments().first() == u"keygen") {
    // The count includes the command word itself, so 2 means the word and one folder.
    if (parser.positionalArguments().size() != 2) return usage(QStringLiteral("keygen needs KEYDIR"));
    try {
      // Returns the paths of the three files, which are printed so the user sees which one to keep
      // secret.
      const solvane::KeyFilePaths paths = solvane::WriteKeyPair(parser.positionalArguments().at(1));
      out << "Wrote the private key " << paths.privateKey << " (keep it secret) and the public key "
          << paths.publicPem << " and " << paths.publicBase64 << "." << Qt::endl;
      return 0;
    } catch (const std::exception& e) {
      err << "solvane-publish: " << solvane::ExceptionMessage(e) << Qt::endl;
      return 1;
    }
  }
  if (!parser.positionalArguments().isEmpty() && parser.positionalArguments().first() == u"rotate-key") {
    // Again counted with the command word: OLD_KEY is argument 1 and NEXT_KEYDIR argument 2.
    if (parser.positionalArguments().size() != 3) return usage(QStringLiteral("rotate-key needs OLD_KEY and NEXT_KEYDIR"));
    try {
      const solvane::RotationPaths paths =
          solvane::RotateKey(parser.positionalArguments().at(1), parser.positionalArguments().at(2));
      // Not set when the next folder already had a key pair. In that case only the rotation file
      // is reported as written.
      if (paths.generated)
        out << "Wrote the private key " << paths.next.privateKey << " (keep it secret) and the public key "
            << paths.next.publicPem << " and " << paths.next.publicBase64 << "." << Qt::endl;
      out << "Wrote " << paths.rotation << ". Publish with --key " << paths.next.privateKey
          << " from now on; installers that trust the old key move to the new one." << Qt::endl;
      return 0;
    } catch (const std::exception& e) {
      err << "solvane-publish: " << solvane::ExceptionMessage(e) << Qt::endl;
      return 1;
    }
  }
  if (parser.positionalArguments().size() != 2) return usage(QStringLiteral("PRODUCT_DIR and OUT_DIR are needed"));
  // Without a key the publisher never looks at the terms, so these two options would be dropped
  // without a word. Refusing them shows the user that the channel would not be signed.
  if ((parser.isSet(sequence) || parser.isSet(expires)) && !parser.isSet(key))
    return usage(QStringLiteral("--sequence and --expires belong to a signed channel: give --key"));
  // Stays empty when the option is missing, which leaves the number to ChooseSignedTerms. A value
  // that cannot be parsed is a usage error and does not fall back to that default.
  std::optional<qint64> sequenceValue;
  if (parser.isSet(sequence)) {
    sequenceValue = solvane::ParseSequence(parser.value(sequence));
    if (!sequenceValue) return usage(QStringLiteral("--sequence takes a whole number from 1"));
  }
  // Treated like the sequence: empty means the default expiry, and unreadable text stops the run
  // before anything is built.
  std::optional<QDate> expiresValue;
  if (parser.isSet(expires)) {
    expiresValue = solvane::ParseExpiry(parser.value(expires));
    if (!expiresValue) return usage(QStringLiteral("--expires takes a date written YYYY-MM-DD"));
  }
  const QString state = parser.value(maintenance);
  // The match is exact, so "Blocked" is refused. This matters because the flag set further down
  // treats any other word as open.
  if (state != u"open" && state != u"blocked") return usage(QStringLiteral("--maintenance takes open or blocked"));
  // toInt returns 0 for text that is not a number. Without these flags a mistyped level would
  // quietly become level 0, and a mistyped job count would become the automatic choice.
  bool levelOk = false, jobsOk = false;
  const int levelValue = parser.value(level).toInt(&levelOk);
  const int jobsValue = parser.value(jobs).toInt(&jobsOk);
  if (!levelOk || !jobsOk) return usage(QStringLiteral("--level and --jobs take whole numbers"));

  // Filled only after the arguments have passed the checks above, so a usage error leaves the
  // output folder untouched.
  solvane::PublishOptions options;
  options.productDir = parser.positionalArguments().at(0);
  options.outDir = parser.positionalArguments().at(1);
  options.channel = parser.value(channel);
  options.mediaDir = parser.value(offline);
  options.blocked = state == u"blocked";
  options.reason = parser.value(reason);
  options.version = parser.value(version);
  // Read from the running program's own file. It is the last choice for the channel's version and
  // also the value that ProductWarnings gets for comparison. If it is the one chosen, it too must
  // consist of four numbers, or the publish is refused.
  options.fallbackVersion = solvane::GetFileVersion(QCoreApplication::applicationFilePath());
  options.level = levelValue;
  // Negative numbers are let through and act like 0, since ArchiveThreads only takes requests
  // above 0.
  options.jobs = jobsValue;

  const bool verbose = !parser.isSet(quiet);
  try {
    // An empty private key is what makes a channel unsigned, so without the option both the key
    // and the terms keep their defaults. The files are read inside the try block, so a failure
    // there is reported like a failed publish.
    if (parser.isSet(key)) {
      options.privateKey = solvane::ReadPrivateKey(parser.value(key));
      options.terms.sequence = sequenceValue;
      options.terms.expires = expiresValue;
      // Needs the path of the key file as well as the key read just above, so these two calls
      // cannot change places.
      options.terms.rotations = solvane::ReadRotations(parser.value(key), options.privateKey);
    }
    // The callback may run on worker threads, but never on two at once, and main itself waits
    // inside Publish. That is why the stream needs no lock. Capturing by reference is fine because
    // the callback is not needed after Publish returns.
    const solvane::PublishReport report = solvane::Publish(options, [&](const QString& line) {
      if (verbose) out << line << Qt::endl;
    });
    // Warnings are printed even with --quiet and do not change the exit code. They come after the
    // publish has finished, so they do not get mixed into the progress lines.
    for (const QString& warning : report.warnings) err << "solvane-publish: warning: " << warning << Qt::endl;
    out << "Published channel " << options.channel << " (installer " << report.version << ") into "
        << options.outDir << (options.mediaDir.isEmpty() ? QString() : QStringLiteral(" and ") + options.mediaDir)
        << ": " << report.written.size() << " written, " << report.unchanged.size() << " unchanged, "
        << report.removed.size() << " removed." << Qt::endl;
    return 0;
  } catch (const std::exception& e) {
    err << "solvane-publish: " << solvane::ExceptionMessage(e) << Qt::endl;
    return 1;
  }
}
