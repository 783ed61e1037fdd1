/*
 * Builds small ELF files in memory, writes them to a sandbox and checks the version text
 * GetFileVersion finds in them. A good file gives four numbers joined by dots, and anything else
 * must give an empty text. The tests start from well-formed files of each layout, then change
 * notes, header fields, length and random bytes. The last ones use real paths: the running test
 * program, system files, a folder and a pipe.
 */
#include "util/UtilVersion.h"

#include "ElfBuilder.h"
#include "support/Sandbox.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <sys/stat.h>

namespace solvane {
namespace {

using test::BuildElf;
using test::BuiltElf;
using test::ElfSpec;
using test::NoteSpec;
using test::VersionNote;

// Each test gets a new fixture, with its own folder and a counter starting at 0. The counter gives
// each file a fresh name, so no case reads the bytes of an earlier one.
class GetFileVersionTest : public ::testing::Test {
protected:
  QString versionOf(const QByteArray& bytes) {
    const QString path = sandbox.write(QString("file%1").arg(counter++), bytes);
    return GetFileVersion(path);
  }

  test::Sandbox sandbox;
  int counter = 0;
};

TEST_F(GetFileVersionTest, ReadsTheNoteOfEveryElfClassAndByteOrder) {
  const struct {
    const char* label;
    bool is64, bigEndian;
  } cases[] = {{"64-bit LE", true, false}, {"32-bit LE", false, false},
               {"64-bit BE", true, true},  {"32-bit BE", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ElfSpec layout;
    layout.is64 = c.is64;
    layout.bigEndian = c.bigEndian;
    // The note holds numbers of its own, so it has to be built in the same byte order as the
    // headers around it.
    layout.notes = {VersionNote(2, 2015, 9, 10, c.bigEndian)};
    EXPECT_EQ(versionOf(BuildElf(layout).bytes), "2.2015.9.10");
  }
}

TEST_F(GetFileVersionTest, WalksPastOtherNotes) {
  // In a 4-byte aligned section the 5 descriptor bytes take up 8. A walk that steps by the bare
  // size would land inside the padding and miss the next note.
  const NoteSpec gnu{"GNU", 3, QByteArray(5, 'x')}; // odd sizes need padding
  const NoteSpec wrongType{"Solvane", 2, QByteArray(8, '\x01')};
  const struct {
    const char* label;
    std::uint64_t alignment;
    std::vector<NoteSpec> notes;
    QString version;
  } cases[] = {
      {"after a padded note", 4, {gnu, VersionNote(1, 0, 12, 305)}, "1.0.12.305"},
      {"8-byte aligned section", 8, {gnu, VersionNote(1, 0, 12, 305)}, "1.0.12.305"},
      {"after a note of another type", 4, {wrongType, VersionNote(0, 0, 0, 0)}, "0.0.0.0"},
      {"largest numbers", 4, {VersionNote(65535, 65535, 65535, 65535)}, "65535.65535.65535.65535"},
      {"first matching note wins", 4, {VersionNote(1, 2, 3, 4), VersionNote(5, 6, 7, 8)}, "1.2.3.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ElfSpec layout;
    layout.noteAlignment = c.alignment;
    layout.notes = c.notes;
    EXPECT_EQ(versionOf(BuildElf(layout).bytes), c.version);
  }
}

TEST_F(GetFileVersionTest, NotesThatAreNotTheVersionNoteGiveNoVersion) {
  // Taken from a valid note, so each case below fails for its name, type or sizes and not for its
  // numbers.
  const QByteArray desc = VersionNote(1, 2, 3, 4).desc;
  // The descriptor must be exactly 8 bytes, so both 4 and 16 are refused. The last cases store
  // sizes that do not match the data: 9 claims one byte more than is there, and 0xFFFFFFFF would
  // wrap a 32-bit sum back to a small offset.
  const struct {
    const char* label;
    std::vector<NoteSpec> notes;
  } cases[] = {
      {"no notes", {}},
      {"other name", {{"Solvanx", 1, desc}}},
      {"name prefix", {{"Solva", 1, desc}}},
      {"name without its NUL", {{"Solvane", 1, desc, 7}}},
      {"other type", {{"Solvane", 2, desc}}},
      {"short descriptor", {{"Solvane", 1, desc.left(4)}}},
      {"long descriptor", {{"Solvane", 1, desc + desc}}},
      {"name size past the section", {{"Solvane", 1, desc, 0xFFFFFFFF}}},
      {"descriptor size past the section", {{"Solvane", 1, desc, -1, 0xFFFFFFFF}}},
      {"descriptor size just past the section", {{"Solvane", 1, desc, -1, 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ElfSpec layout;
    layout.notes = c.notes;
    EXPECT_EQ(versionOf(BuildElf(layout).bytes), "");
  }
}

TEST_F(GetFileVersionTest, MalformedHeadersGiveNoVersion) {
  ElfSpec layout;
  layout.notes = {VersionNote(1, 2, 3, 4)};
  const BuiltElf good = BuildElf(layout);
  // Proves that the undamaged file is readable, so an empty result below comes from the damage.
  ASSERT_EQ(versionOf(good.bytes), "1.2.3.4");

  // Used as an offset, this is the first position past the end; used as a size, it is too long for
  // a section that starts after the file header.
  const auto fileSize = std::uint64_t(good.bytes.size());
  // The values near the top of 64 bits aim at bounds checks that add offset and size: the sum
  // wraps to a small number and would seem to fit. A section cut to 20 bytes still holds the
  // 12-byte note header and the 8-byte name, but no descriptor.
  const struct {
    const char* label;
    std::function<void(BuiltElf&)> corrupt;
  } cases[] = {
      {"bad magic", [](BuiltElf& e) { e.bytes[1] = 'e'; }},
      {"unknown class", [](BuiltElf& e) { e.bytes[4] = 3; }},
      {"unknown byte order", [](BuiltElf& e) { e.bytes[5] = 0; }},
      {"other byte order", [](BuiltElf& e) { e.bytes[5] = 2; }},
      {"no section table", [](BuiltElf& e) { e.put(e.shoffField, 0, 8); }},
      {"section table past the end", [&](BuiltElf& e) { e.put(e.shoffField, fileSize, 8); }},
      {"section table offset wraps", [](BuiltElf& e) { e.put(e.shoffField, ~std::uint64_t(0) - 8, 8); }},
      {"no sections", [](BuiltElf& e) { e.put(e.shnumField, 0, 2); }},
      {"too many sections", [](BuiltElf& e) { e.put(e.shnumField, 0xFFFF, 2); }},
      {"section entries too small", [](BuiltElf& e) { e.put(e.shentsizeField, 16, 2); }},
      {"section entries too large", [](BuiltElf& e) { e.put(e.shentsizeField, 0xFFFF, 2); }},
      {"note section past the end", [&](BuiltElf& e) { e.put(e.noteOffsetField, fileSize, 8); }},
      {"note section offset wraps", [](BuiltElf& e) { e.put(e.noteOffsetField, ~std::uint64_t(0), 8); }},
      {"note section too long", [&](BuiltElf& e) { e.put(e.noteSizeField, fileSize, 8); }},
      {"note section size wraps", [](BuiltElf& e) { e.put(e.noteSizeField, ~std::uint64_t(0), 8); }},
      {"note section cut short", [](BuiltElf& e) { e.put(e.noteSizeField, 20, 8); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh copy for each case keeps the damages from adding up.
    BuiltElf bad = good;
    c.corrupt(bad);
    EXPECT_EQ(versionOf(bad.bytes), "");
  }

  // The note bytes stay as they are and just the section type changes, so the reader has to go by
  // the type and not search for the name.
  ElfSpec notNote = layout;
  notNote.noteSectionType = 1;
  EXPECT_EQ(versionOf(BuildElf(notNote).bytes), "") << "a note outside a SHT_NOTE section";
}

// Lengths run from 0 to one byte short of the whole file, in both ELF classes. A cut behind the
// note must be noticed too, even though the version could still be read.
TEST_F(GetFileVersionTest, EveryTruncationOfAGoodFileGivesNoVersion) {
  for (const bool is64 : {true, false}) {
    ElfSpec layout;
    layout.is64 = is64;
    layout.notes = {VersionNote(1, 2, 3, 4)};
    const QByteArray good = BuildElf(layout).bytes;
    for (qsizetype length = 0; length < good.size(); ++length) {
      SCOPED_TRACE(length);
      ASSERT_EQ(versionOf(good.left(length)), "");
    }
  }
}

TEST_F(GetFileVersionTest, RandomDamageNeverReadsOutOfBounds) {
  // Run under AddressSanitizer this is the real check; the result must be
  // either empty or four numbers.
  ElfSpec layout;
  layout.notes = {NoteSpec{"GNU", 3, QByteArray(5, 'x')}, VersionNote(1, 2, 3, 4)};
  const QByteArray good = BuildElf(layout).bytes;
  // The optional group lets an empty result match as well.
  const QRegularExpression shape("^(\\d+\\.\\d+\\.\\d+\\.\\d+)?$");
  std::mt19937 rng(4242);
  std::uniform_int_distribution<qsizetype> position(0, good.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    QByteArray bad = good;
    for (int flips = 1 + round % 4; flips > 0; --flips) bad[position(rng)] = char(byte(rng));
    const QString version = versionOf(bad);
    ASSERT_TRUE(shape.match(version).hasMatch()) << version.toStdString();
  }
}

TEST_F(GetFileVersionTest, OurOwnExecutableCarriesTheProjectVersion) {
  // Reads the file of the running program, so the build must put the note into the test program
  // too, with the same version as the macro.
  EXPECT_EQ(GetFileVersion(QCoreApplication::applicationFilePath()), SOLVANE_TEST_PROJECT_VERSION);
}

TEST_F(GetFileVersionTest, FilesWithoutTheNoteHaveNoVersion) {
  const QByteArray self = test::Sandbox::read(QCoreApplication::applicationFilePath());
  // Makes sure the program was really read; from an empty array, the cut copies below would prove
  // nothing.
  ASSERT_GT(self.size(), 4096);
  const QString fifo = sandbox.file("fifo");
  // Nothing opens the other end of this pipe, so a plain blocking open for reading would hang the
  // test.
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

  const QString cases[] = {
      "/bin/true",                                     // an ELF file built elsewhere
      sandbox.write("text.txt", "2.2015.9.10\n"),      // not ELF
      sandbox.write("empty", ""),
      sandbox.write("half", self.left(self.size() / 2)),
      sandbox.write("all-but-one-byte", self.left(self.size() - 1)),
      sandbox.file("missing"),
      sandbox.path(),                                  // a folder
      fifo,                                            // opening it would block
      "/dev/zero",                                     // endless
  };
  // Each path must give an empty text without an exception and in finite time; reading /dev/zero
  // to its end would not finish.
  for (const QString& path : cases) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(GetFileVersion(path), "");
  }
}

} // namespace
} // namespace solvane
