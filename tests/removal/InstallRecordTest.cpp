// The installation's record: what a writer appends is read back whole, a line
// cut off by a killed run is dropped without harming the next ones, and no
// line can name anything outside the target folder.
#include "removal/InstallRecord.h"

#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

namespace solvane {
namespace {

TEST(InstallRecord, WhatIsWrittenIsReadBackWhole) {
  test::Sandbox sandbox;
  const QString target = sandbox.path() + "solvane/";
  // Reading does not need a record to exist; its absence is an empty result, not an error. The
  // first AddItems below creates it.
  EXPECT_FALSE(ReadInstallRecord(target).has_value());
  InstallRecordWriter writer;
  // A trailing slash marks a folder, and the record gives it back without the slash. Paths are
  // tidied on the way, so "./sdk//readme.txt" returns as "sdk/readme.txt", and a percent sign or
  // line break in a name must survive a format that has one entry per line.
  writer.AddItems(target, {"modules/kernel/", "modules/kernel/kernel.exe", "./sdk//readme.txt", "odd%name\nwith break"});
  writer.AddDownloads(target, {"kernel_win32_en.7z"});
  writer.AddPort(target, "8000/tcp");
  const auto record = ReadInstallRecord(target);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->Files, (QSet<QString>{"modules/kernel/kernel.exe", "sdk/readme.txt", "odd%name\nwith break"}));
  EXPECT_EQ(record->Folders, QSet<QString>{"modules/kernel"});
  EXPECT_EQ(record->Downloads, QSet<QString>{"kernel_win32_en.7z"});
  EXPECT_EQ(record->Ports, QSet<QString>{"8000/tcp"});
  EXPECT_EQ(record->RejectedLines, 0);
}

TEST(InstallRecord, ALineCutOffByAKilledRunIsIgnoredAndTheNextAppendStartsAFreshLine) {
  test::Sandbox sandbox;
  const QString target = sandbox.path();
  // The last line has no line end, which is how the reader recognizes it as cut off.
  sandbox.write(kInstallRecordFile, QByteArray(kInstallRecordHeader) + "\nfile a.txt\nfile b.t");
  EXPECT_EQ(ReadInstallRecord(target)->Files, QSet<QString>{"a.txt"});
  InstallRecordWriter writer;
  writer.AddItems(target, {"c.txt"});
  const auto record = ReadInstallRecord(target);
  // The append first ends the torn line, so "b.t" now counts as a complete entry. Without that
  // line end the text would run together as "file b.tfile c.txt", and the new entry would be lost.
  EXPECT_EQ(record->Files, (QSet<QString>{"a.txt", "b.t", "c.txt"}));
}

TEST(InstallRecord, AFileThatIsNoRecordIsNeitherReadNorWritten) {
  test::Sandbox sandbox;
  sandbox.write(kInstallRecordFile, "my own notes\n");
  EXPECT_FALSE(ReadInstallRecord(sandbox.path()).has_value());
  InstallRecordWriter writer;
  // The writer refuses a file that lacks the header instead of appending to it, so a user's own
  // file of that name keeps its contents.
  EXPECT_ANY_THROW(writer.AddItems(sandbox.path(), {"a.txt"}));
  EXPECT_EQ(test::Sandbox::read(sandbox.path() + kInstallRecordFile), "my own notes\n");
}

TEST(InstallRecord, LinesThatCouldLeadOutOfTheTargetAreLeftOut) {
  struct Case {
    const char* line;
    bool taken;
  };
  // The reader takes only tidy relative paths. "./a.txt" and "a//b" are refused although they stay
  // inside the target, since the writer tidies such paths before it records them. An empty name,
  // an unknown keyword and a file name ending in a slash are refused as well.
  const Case cases[] = {
      {"file modules/a.txt", true},     {"file ../a.txt", false},        {"file modules/../../a.txt", false},
      {"file /etc/passwd", false},      {"file ./a.txt", false},         {"file a//b", false},
      {"file ", false},                 {"file", false},                 {"folder modules/..", false},
      {"download ../x.7z", false},      {"remove-everything /", false},  {"file a.txt/", false},
      {"file %2E%2E/a.txt", true},      {"file %2e./a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto record = ParseInstallRecord(QByteArray(kInstallRecordHeader) + '\n' + c.line + '\n');
    ASSERT_TRUE(record.has_value());
    // A line must either be counted as rejected or add exactly one entry. Checking both numbers
    // catches a line that is dropped without being counted.
    EXPECT_EQ(record->RejectedLines, c.taken ? 0 : 1);
    EXPECT_EQ(record->Files.size() + record->Folders.size() + record->Downloads.size(), c.taken ? 1 : 0);
  }
}

} // namespace
} // namespace solvane
