#pragma once

// Builds small ELF files with chosen note sections, so the version reader can
// be driven through well-formed and deliberately broken headers.
#include <QByteArray>

#include <cstdint>
#include <vector>

namespace solvane::test {

struct NoteSpec {
  QByteArray name;       // stored with a terminating NUL unless namesz says otherwise
  std::uint32_t type = 1;
  QByteArray desc;
  std::int64_t namesz = -1; // -1: name.size() + 1
  std::int64_t descsz = -1; // -1: desc.size()
};

struct ElfSpec {
  bool is64 = true;
  bool bigEndian = false;
  std::uint32_t noteSectionType = 7; // SHT_NOTE
  std::uint64_t noteAlignment = 4;
  std::vector<NoteSpec> notes;
};

// Where the interesting fields landed, for tests that corrupt them.
struct BuiltElf {
  QByteArray bytes;
  int shoffField = 0, shentsizeField = 0, shnumField = 0;
  int noteOffsetField = 0, noteSizeField = 0; // in the note's section header
  int addressWidth = 8;
  bool bigEndian = false;

  void put(int at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (bigEndian ? width - 1 - i : i);
      bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
  }
};

inline std::uint64_t Align(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

// The version note that the build writes: "Solvane", type 1, two uint32.
inline NoteSpec VersionNote(std::uint32_t major, std::uint32_t minor, std::uint32_t release,
                            std::uint32_t build, bool bigEndian = false) {
  BuiltElf scratch{QByteArray(8, '\0')};
  scratch.bigEndian = bigEndian;
  scratch.put(0, (major << 16) | minor, 4);
  scratch.put(4, (release << 16) | build, 4);
  return {"Solvane", 1, scratch.bytes};
}

inline BuiltElf BuildElf(const ElfSpec& layout) {
  BuiltElf elf;
  elf.bigEndian = layout.bigEndian;
  elf.addressWidth = layout.is64 ? 8 : 4;
  const int w = elf.addressWidth;
  const int headerSize = layout.is64 ? 64 : 52;
  const int sectionSize = layout.is64 ? 64 : 40;

  // Notes, laid out with padding relative to the section start.
  QByteArray notes;
  for (const NoteSpec& n : layout.notes) {
    BuiltElf head{QByteArray(12, '\0')};
    head.bigEndian = layout.bigEndian;
    head.put(0, n.namesz >= 0 ? std::uint64_t(n.namesz) : std::uint64_t(n.name.size() + 1), 4);
    head.put(4, n.descsz >= 0 ? std::uint64_t(n.descsz) : std::uint64_t(n.desc.size()), 4);
    head.put(8, n.type, 4);
    notes += head.bytes;
    notes += n.name;
    if (n.namesz < 0) notes += '\0';
    notes.resize(qsizetype(Align(notes.size(), layout.noteAlignment)), '\0');
    notes += n.desc;
    notes.resize(qsizetype(Align(notes.size(), layout.noteAlignment)), '\0');
  }

  const int notesAt = 0x80;
  const int tableAt = int(Align(notesAt + notes.size(), 8));
  const int sections = 3; // null, a program-bits section, the note section
  elf.bytes = QByteArray(tableAt + sections * sectionSize, '\0');
  elf.bytes.replace(notesAt, notes.size(), notes);

  elf.bytes.replace(0, 4, "\x7F" "ELF");
  elf.bytes[4] = layout.is64 ? 2 : 1;
  elf.bytes[5] = layout.bigEndian ? 2 : 1;
  elf.bytes[6] = 1; // EV_CURRENT
  elf.shoffField = layout.is64 ? 0x28 : 0x20;
  elf.shentsizeField = layout.is64 ? 0x3A : 0x2E;
  elf.shnumField = layout.is64 ? 0x3C : 0x30;
  elf.put(0x10, 2, 2); // ET_EXEC
  elf.put(elf.shoffField, std::uint64_t(tableAt), w);
  elf.put(layout.is64 ? 0x34 : 0x28, std::uint64_t(headerSize), 2); // e_ehsize
  elf.put(elf.shentsizeField, std::uint64_t(sectionSize), 2);
  elf.put(elf.shnumField, sections, 2);

  const int typeAt = 4, offsetAt = layout.is64 ? 24 : 16, sizeAt = layout.is64 ? 32 : 20,
            alignAt = layout.is64 ? 48 : 32;
  const int progbits = tableAt + sectionSize;
  elf.put(progbits + typeAt, 1, 4);
  elf.put(progbits + offsetAt, std::uint64_t(headerSize), w);
  elf.put(progbits + sizeAt, 8, w);

  const int note = tableAt + 2 * sectionSize;
  elf.put(note + typeAt, layout.noteSectionType, 4);
  elf.noteOffsetField = note + offsetAt;
  elf.noteSizeField = note + sizeAt;
  elf.put(elf.noteOffsetField, std::uint64_t(notesAt), w);
  elf.put(elf.noteSizeField, std::uint64_t(notes.size()), w);
  elf.put(note + alignAt, layout.noteAlignment, w);
  return elf;
}

} // namespace solvane::test
