/*
 * Builds the installer's help text from two tables, so that a setting or exit code added to its
 * table appears here without a change to the layout code. UsageText writes the call line, then a
 * block for each row of Settings::Table(), then the rows of kExitCodes, which ExitCodeTable also
 * hands to other callers. Long passages go through Wrapped, which ends its last line with a
 * newline itself, so the text that follows starts on a fresh line.
 */
#include "app/Usage.h"

#include "app/Settings.h"

#include <QTextStream>

#include <array>

namespace solvane {
namespace {

// The order of the rows is the order in which the help text lists them. The meanings are read as
// UTF-8 and rewrapped, so the breaks between the literals here do not show.
const std::array kExitCodes{
    ExitCodeRow{kInstalled, "installed whole, and the product (or the dictation set-up) was started; with "
                            "--remove: everything the installer put on the machine was removed"},
    ExitCodeRow{kError, "an error: a wrong option or setting; a stop on the setup or loading page (version check "
                        "failed, no connection, target folder that cannot be created or written or is in use by "
                        "another installer, catalogue failed, not enough disk space); with --remove: something could not be "
                        "removed (named on standard error; run the removal again); or a download server that could not be reached or "
                        "answered an error (its address and the error on standard error)"},
    ExitCodeRow{kReportOpen, "on the report page (programs to close, damaged or missing files; with --remove: a "
                             "product program runs, and nothing was removed)"},
    ExitCodeRow{kMaintenance, "on the maintenance page: the server answered \"blocked\""},
    ExitCodeRow{kOutOfDate, "on the version page (a newer installer exists)"},
    ExitCodeRow{kCancelled, "cancelled (Ctrl-C, a cancel button, the window closed during the installation, or "
                            "\"No\" to the removal's question); "
                            "run the same command again to resume"},
    ExitCodeRow{kNotStarted, "installed whole, but the product could not be started (missing or not executable; a "
                             "red log line names it)"},
};

// `text` wrapped at `width` columns, every line indented by `indent`.
QString Wrapped(const QString& text, int indent, int width = 78) {
  const QString pad(indent, u' ');
  QString out;
  QString line;
  // Only spaces separate words, and a run of them counts as one. A newline inside the text would
  // stay within a word and start a line without the indent.
  for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
    // With indent 6 and width 78, a line of 60 characters still takes a word of 11 (6 + 60 + 1 +
    // 11 = 78), while one of 12 starts a new line. A word too long for any line is kept whole and
    // runs past the width.
    if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
      out += pad + line + u'\n';
      line.clear();
    }
    line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
  }
  // Empty text gives an empty result, without even a newline.
  if (!line.isEmpty()) out += pad + line + u'\n';
  return out;
}

} // namespace

// The span points into the constant table, so it stays valid while the program runs.
std::span<const ExitCodeRow> ExitCodeTable() { return kExitCodes; }

QString UsageText(const QString& program) {
  QString text;
  QTextStream out(&text);
  out << "Usage: " << program << " [CHANNEL] [options]\n\n"
      << Wrapped(QStringLiteral(
                     "Installs or repairs Solvane from the download server's channel CHANNEL (default \"release\"). "
                     "With a display and without --headless it opens the window; otherwise it runs unattended on "
                     "the terminal, confirming the setup page itself. Settings come from the compiled-in defaults, "
                     "then setup.ini beside the installer, then the environment, then the options "
                     "(\"--name=value\" or \"--name value\")."),
                 0)
      << "\nOptions:\n";
  for (const SettingRow& row : Settings::Table()) {
    out << "  " << row.option;
    // An empty string in a row means that the part does not apply, and its label is left out too.
    // The pointer itself must not be null, since its first character is read.
    if (*row.valueName != '\0') out << '=' << row.valueName;
    QString what = QString::fromUtf8(row.name);
    // Needs a name of at least one character.
    what[0] = what[0].toUpper();
    out << "\n" << Wrapped(what + QStringLiteral(". ") + QString::fromUtf8(row.help), 6);
    QString where = QStringLiteral("Default: ") + DefaultText(row) + u'.';
    if (*row.iniKey != '\0') where += QStringLiteral(" setup.ini: ") + QString::fromLatin1(row.iniKey) + u'.';
    if (*row.environment != '\0')
      where += QStringLiteral(" Environment: ") + QString::fromLatin1(row.environment) + u'.';
    out << Wrapped(where, 6);
  }
  out << "  --version\n" << Wrapped(QStringLiteral("Prints the installer's version and exits."), 6)
      << "  -h, --help\n" << Wrapped(QStringLiteral("Prints this text and exits; nothing is fetched."), 6)
      << "\nExit codes (the window ends with the same ones):\n";
  // The two spaces, a one-digit code and two more spaces fill 2 + 1 + 2 = 5 columns, so mid(5)
  // cuts the padding from the first wrapped line and the later lines align under it. A two-digit
  // code would shift its first line by one column.
  for (const ExitCodeRow& row : kExitCodes)
    out << "  " << int(row.code) << "  " << Wrapped(QString::fromUtf8(row.meaning), 5).mid(5);
  out << "\n"
      << Wrapped(QStringLiteral("Downloads use the proxy set the usual Linux way (http_proxy, https_proxy, all_proxy, "
                                "no_proxy). The registry store, trash and desktop follow SOLVANE_REGISTRY_DIR and "
                                "the XDG variables."),
                 0);
  out.flush();
  return text;
}

} // namespace solvane
