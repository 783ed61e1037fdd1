// The shortcut on Linux: a freedesktop.org desktop entry with the run bit,
// which desktops start by a double click.
#include "integration/DesktopShortcut.h"

#include "platform/SpecialFolders.h"
#include "util/FileUtil.h"

#include <QDir>
#include <QFile>

namespace solvane {
namespace {

// A string value of a desktop entry: backslashes doubled, and a leading blank
// kept as "\s" (readers trim blanks after "=").
QString EscapeValue(const QString& text) {
  QString value;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '\\')
      value += "\\\\";
    else if (c == ' ' && i == 0)
      value += "\\s";
    else
      value += c;
  }
  return value;
}

// One quoted argument of Exec: inside the quotes '"', '`', '$' and '\' take a
// backslash, and '%' is written "%%" so it is not read as a field code. The
// result is then a string value like any other, so its backslashes double.
QString ExecArgument(const QString& argument) {
  QString quoted = "\"";
  for (const QChar c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += QChar('\\');
    if (c == '%')
      quoted += "%%";
    else
      quoted += c;
  }
  quoted += '"';
  return EscapeValue(quoted);
}

void RejectControlCharacters(const QString& text) {
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control)
      throw ShortcutError("A shortcut cannot hold a control character: " + text);
}

void WriteEntry(const QString& file, const QString& entry) {
  try {
    WriteBytesFile(file, entry.toUtf8());
  } catch (const FileWriteError& e) {
    throw ShortcutError(e.what());
  }
}

} // namespace

QString RemovalMenuEntryFileName() { return "solvane-remove.desktop"; }

QString ApplicationsFolder() {
  const QString data = GetSpecialFolder(SpecialFolder::LocalAppData);
  return data.isEmpty() ? QString() : data + "applications/";
}

void CreateRemovalMenuEntry(const QString& installer, const QStringList& arguments) {
  RejectControlCharacters(installer);
  QString exec = ExecArgument(installer);
  for (const QString& argument : arguments) {
    RejectControlCharacters(argument);
    exec += ' ' + ExecArgument(argument);
  }
  const QString folder = ApplicationsFolder();
  if (folder.isEmpty()) throw ShortcutError("The user's data folder is unknown");
  if (!QDir().mkpath(folder)) throw ShortcutError("Cannot create the menu folder " + folder);
  WriteEntry(folder + RemovalMenuEntryFileName(), "[Desktop Entry]\n"
                                                  "Type=Application\n"
                                                  "Version=1.0\n"
                                                  "Name=Remove Solvane\n"
                                                  "Exec=" + exec + "\n"
                                                  "Terminal=false\n"
                                                  "Categories=Settings;\n");
}

bool DesktopEntryRuns(const QString& file, const QString& argument) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return false;
  // Every word is quoted and a quote inside one is escaped, so a match of
  // ' "word" ' always lines up with whole words.
  for (const QString& line : QString::fromUtf8(in.readAll()).split('\n'))
    if (line.startsWith("Exec=")) return (' ' + line.mid(5) + ' ').contains(' ' + ExecArgument(argument) + ' ');
  return false;
}

QString DesktopShortcutFileName() { return "Solvane.desktop"; }

void CreateDesktopShortcut(const QString& Folder, const QString& Target, const QString& WorkingFolder) {
  RejectControlCharacters(Target);
  RejectControlCharacters(WorkingFolder);
  const QString entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Version=1.0\n"
                        "Name=Solvane\n"
                        "Exec=" + ExecArgument(Target) + "\n"
                        "Path=" + EscapeValue(WorkingFolder) + "\n"
                        "Terminal=false\n";
  const QString file = Folder + DesktopShortcutFileName();
  WriteEntry(file, entry);
  const auto runnable = QFile::permissions(file) | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                        QFileDevice::ExeGroup | QFileDevice::ExeOther;
  if (!QFile::setPermissions(file, runnable)) throw ShortcutError("Cannot make " + file + " runnable");
}

} // namespace solvane
