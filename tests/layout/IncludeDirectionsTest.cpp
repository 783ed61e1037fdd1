// Every `#include "..."` under src/ runs the way the README's include table
// allows: a folder includes its own headers and those of the folders its row
// names, never a folder above it.
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace solvane {
namespace {

// Folder below src/ ("ui/qt/") -> the folders it may include.
using IncludeRules = QMap<QString, QSet<QString>>;

QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The rows of the markdown table whose header row is "| folder | may include |":
// the folder and every folder named in backquotes in the second cell.
IncludeRules ReadIncludeRules(const QString& markdown) {
  IncludeRules rules;
  static const QRegularExpression quoted(QStringLiteral("`([^`]+/)`"));
  bool inTable = false;
  for (const QString& rawLine : markdown.split(u'\n')) {
    const QString line = rawLine.trimmed();
    if (!inTable) {
      inTable = line.startsWith(u'|') && line.contains(QStringLiteral("| may include |"));
      continue;
    }
    if (!line.startsWith(u'|')) break;
    const QStringList cells = line.split(u'|');
    if (cells.size() < 4) continue;
    const QRegularExpressionMatch folder = quoted.match(cells[1]);
    if (!folder.hasMatch()) continue; // the |---|---| row
    QSet<QString>& allowed = rules[folder.captured(1)];
    for (const QRegularExpressionMatch& m : quoted.globalMatch(cells[2])) allowed.insert(m.captured(1));
  }
  return rules;
}

// The longest folder of `rules` that holds `path` (relative to src/); empty
// when no row covers it.
QString FolderOf(const IncludeRules& rules, const QString& path) {
  QString best;
  for (auto it = rules.cbegin(); it != rules.cend(); ++it)
    if (path.startsWith(it.key()) && it.key().size() > best.size()) best = it.key();
  return best;
}

// One line per include that runs the wrong way, naming the file, the include
// and what its folder may include.
QStringList WrongIncludes(const QString& srcRoot, const IncludeRules& rules) {
  static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"),
                                          QRegularExpression::MultilineOption);
  const QString root = QDir(srcRoot).absolutePath() + u'/';
  QStringList wrong;
  QDirIterator files(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.in")}, QDir::Files,
                     QDirIterator::Subdirectories);
  QStringList paths;
  while (files.hasNext()) paths << files.next().mid(root.size());
  paths.sort();
  for (const QString& path : paths) {
    const QString folder = FolderOf(rules, path);
    if (folder.isEmpty()) {
      wrong << QStringLiteral("src/%1: its folder has no row in the include table").arg(path);
      continue;
    }
    const QString allowed = [&] {
      QStringList list = rules.value(folder).values();
      list.sort();
      return list.isEmpty() ? QStringLiteral("nothing") : list.join(QStringLiteral(", "));
    }();
    for (const QRegularExpressionMatch& m : include.globalMatch(ReadText(root + path))) {
      const QString named = m.captured(1);
      // Quoted includes are looked up beside the file first, then from src/.
      const QString beside = QFileInfo(path).path() + u'/' + named;
      QString target;
      if (QFileInfo::exists(root + beside)) target = QDir::cleanPath(beside);
      else if (QFileInfo::exists(root + named)) target = QDir::cleanPath(named);
      const QString targetFolder = target.isEmpty() ? QString() : FolderOf(rules, target);
      if (targetFolder == folder || rules.value(folder).contains(targetFolder)) continue;
      wrong << QStringLiteral("src/%1 includes \"%2\", %3; %4 may include %5")
                   .arg(path, named,
                        target.isEmpty() ? QStringLiteral("which is no file under src/")
                                         : QStringLiteral("which is in ") + (targetFolder.isEmpty()
                                                                                  ? QStringLiteral("no folder of the table")
                                                                                  : targetFolder),
                        folder, allowed);
    }
  }
  return wrong;
}

// Folders that, following the table, may end up including themselves.
QStringList Cycles(const IncludeRules& rules) {
  QStringList cycles;
  for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
    QSet<QString> seen;
    QStringList todo = it.value().values();
    for (int steps = 0; !todo.isEmpty() && steps < 10000; ++steps) {
      const QString next = todo.takeLast();
      if (next == it.key()) {
        cycles << it.key();
        break;
      }
      if (seen.contains(next)) continue;
      seen.insert(next);
      todo << rules.value(next).values();
    }
  }
  return cycles;
}

const QString kSourceDir = QStringLiteral(SOLVANE_TEST_SOURCE_DIR);

TEST(IncludeDirectionsTest, EveryIncludeUnderSrcRunsTheWayTheReadmeTableAllows) {
  const IncludeRules rules = ReadIncludeRules(ReadText(kSourceDir + QStringLiteral("/README.md")));
  ASSERT_GE(rules.size(), 10) << "the README's include table was not found";
  EXPECT_THAT(Cycles(rules), ::testing::IsEmpty()) << "the table lets these folders include themselves";
  const QStringList wrong = WrongIncludes(kSourceDir + QStringLiteral("/src"), rules);
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// The checker on a small tree of its own, so the test above cannot pass by
// reading nothing.
TEST(IncludeDirectionsTest, NamesTheFileAndTheIncludeThatRunsTheWrongWay) {
  const IncludeRules rules = ReadIncludeRules(QStringLiteral(
      "text before\n\n| folder | may include |\n|---|---|\n| `low/` | nothing |\n"
      "| `mid/` | `low/` |\n| `top/` | `low/`, `mid/` |\n| `top/sub/` | `top/` |\n\n| folder | other |\n"
      "| `low/` | `top/` |\n"));
  ASSERT_EQ(rules.size(), 4);
  EXPECT_EQ(rules.value(QStringLiteral("top/")), (QSet<QString>{QStringLiteral("low/"), QStringLiteral("mid/")}));
  EXPECT_TRUE(rules.value(QStringLiteral("low/")).isEmpty()) << "a second table was read as part of the first";

  test::Sandbox sandbox;
  sandbox.write("low/A.h", "#pragma once\n");
  sandbox.write("low/A.cpp", "#include \"low/A.h\"\n#include \"mid/B.h\"\n");
  sandbox.write("mid/B.h", "#pragma once\n#include \"low/A.h\"\n");
  sandbox.write("mid/B.cpp", "#include \"B.h\"\n  #  include \"top/C.h\"\n#include <vector>\n");
  sandbox.write("top/C.h", "#include \"mid/B.h\"\n#include \"support/Fake.h\"\n");
  sandbox.write("top/sub/D.cpp", "#include \"top/C.h\"\n#include \"low/A.h\"\n");
  sandbox.write("stray/E.cpp", "#include \"low/A.h\"\n");

  EXPECT_THAT(WrongIncludes(sandbox.path(), rules),
              ::testing::ElementsAre(
                  "src/low/A.cpp includes \"mid/B.h\", which is in mid/; low/ may include nothing",
                  "src/mid/B.cpp includes \"top/C.h\", which is in top/; mid/ may include low/",
                  "src/stray/E.cpp: its folder has no row in the include table",
                  "src/top/C.h includes \"support/Fake.h\", which is no file under src/; top/ may include low/, mid/",
                  "src/top/sub/D.cpp includes \"low/A.h\", which is in low/; top/sub/ may include top/"));
}

TEST(IncludeDirectionsTest, ATableThatLetsAFolderIncludeItselfIsACycle) {
  const IncludeRules rules = ReadIncludeRules(QStringLiteral(
      "| folder | may include |\n|---|---|\n| `a/` | `b/` |\n| `b/` | `c/` |\n| `c/` | `a/` |\n| `d/` | `a/` |\n"));
  EXPECT_THAT(Cycles(rules), ::testing::ElementsAre("a/", "b/", "c/"));
}

} // namespace
} // namespace solvane
