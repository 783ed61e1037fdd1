/*
 * Creates shortcuts in a real sandbox folder and judges the written entry by parsing it back, not
 * by comparing its escaped text. Value picks a raw line out of the entry, UnescapeValue undoes the
 * string escapes, and ExecArguments runs UnescapeValue first and then splits the command into
 * words. The remaining tests cover input that must end in ShortcutError, and DesktopEntryRuns
 * looking for a program in an entry that CreateDesktopShortcut wrote.
 */
#include "integration/DesktopShortcut.h"

#include "support/Sandbox.h"

#include <QFileInfo>

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

// Reads a desktop entry's values back as a desktop would: first the escapes
// of string values, then, for Exec, the quoting of its arguments.
QString UnescapeValue(const QString& value) {
  QString text;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape, so it stays as it is; this also keeps the
    // ++i below inside the string.
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    const QChar next = value[++i];
    text += next == 's' ? QChar(' ') : next == 'n' ? QChar('\n') : next == 't' ? QChar('\t') : next;
  }
  return text;
}

QStringList ExecArguments(const QString& exec) {
  const QString line = UnescapeValue(exec);
  QStringList arguments;
  QString current;
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    // Backslashes escape only inside quotes here. Taking the next character unseen keeps an
    // escaped quote from closing the argument: "a\"b" gives the one word a"b.
    if (quoted && c == '\\' && i + 1 < line.size()) {
      current += line[++i];
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
      current += c;
      ++i;
    } else if (c == ' ' && !quoted) {
      // Runs of blanks give no empty arguments, but an explicit "" is dropped as well.
      if (!current.isEmpty()) arguments << current;
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.isEmpty()) arguments << current;
  return arguments;
}

QString Value(const QString& entry, const QString& key) {
  // Matching the key together with its "=" keeps a longer key with the same beginning from
  // answering; the first matching line wins.
  for (const QString& line : entry.split('\n'))
    if (line.startsWith(key + "=")) return line.mid(key.size() + 1);
  return "<missing>";
}

TEST(DesktopShortcut, StartsTheProgramInItsFolderWhateverTheFolderIsCalled) {
  const char* folders[] = {"plain", "with blanks", "dollar$HOME", "quote\"d", "back\\slash", "100%", "tick`s", "ação é"};
  for (const char* name : folders) {
    SCOPED_TRACE(name);
    test::Sandbox sandbox;
    const QString folder = sandbox.file(QString("target/") + name + "/solvane/");
    const QString program = folder + "solvane.exe";

    CreateDesktopShortcut(sandbox.path(), program, folder);

    const QString file = sandbox.file("Solvane.desktop");
    const QString entry = QString::fromUtf8(test::Sandbox::read(file));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_EQ(Value(entry, "Type"), "Application");
    // The list must hold exactly one word: a badly quoted "with blanks" folder would come back as
    // several.
    EXPECT_EQ(ExecArguments(Value(entry, "Exec")), QStringList({program}));
    EXPECT_EQ(UnescapeValue(Value(entry, "Path")), folder);
    EXPECT_TRUE(QFileInfo(file).isExecutable());
  }
}

TEST(DesktopShortcut, RefusesWhatCannotBeWritten) {
  test::Sandbox sandbox;
  EXPECT_THROW(CreateDesktopShortcut(sandbox.path(), sandbox.file("line\nbreak/solvane.exe"), sandbox.path()),
               ShortcutError);
  EXPECT_FALSE(QFileInfo::exists(sandbox.file("Solvane.desktop")));
  EXPECT_THROW(CreateDesktopShortcut(sandbox.file("missing folder/"), "/opt/solvane/solvane.exe", "/opt/solvane/"),
               ShortcutError);
}

// The removal asks whether an entry is its installation's: only a whole
// word of the command counts, however the path had to be escaped.
TEST(DesktopEntry, RunsNamesWholeWordsOfTheCommand) {
  test::Sandbox sandbox;
  const QString folder = sandbox.path() + "odd \"$`\\ 100% folder/";
  CreateDesktopShortcut(sandbox.path(), folder + "solvane.exe", folder);
  const QString entry = sandbox.path() + DesktopShortcutFileName();
  EXPECT_TRUE(DesktopEntryRuns(entry, folder + "solvane.exe"));
  // Near misses: the beginning of the word, its end, and the word with one more character.
  EXPECT_FALSE(DesktopEntryRuns(entry, folder));
  EXPECT_FALSE(DesktopEntryRuns(entry, "solvane.exe"));
  EXPECT_FALSE(DesktopEntryRuns(entry, folder + "solvane.exe2"));
  EXPECT_FALSE(DesktopEntryRuns(sandbox.path() + "missing.desktop", folder + "solvane.exe"));
}

} // namespace
} // namespace solvane
