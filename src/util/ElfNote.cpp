#include "util/ElfNote.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace solvane {
namespace {

constexpr std::uint32_t kShtNote = 7;
// Real note sections are a few hundred bytes; anything this large is not one.
constexpr std::uint64_t kMaxNoteSection = 1 << 20;

// Reads fixed-size integers from a byte block in the file's byte order; every
// read is checked against the block, so no caller can read past it.
class Reader {
public:
  Reader(const QByteArray& bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  bool has(std::uint64_t offset, std::uint64_t size) const {
    const auto total = static_cast<std::uint64_t>(bytes_.size());
    return offset <= total && size <= total - offset;
  }

  // 0 when the field lies outside the block; callers check has() first where
  // 0 would be a valid value.
  std::uint64_t uint(std::uint64_t offset, int width) const {
    if (!has(offset, static_cast<std::uint64_t>(width))) return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      const int index = bigEndian_ ? i : width - 1 - i;
      value = (value << 8) | static_cast<unsigned char>(bytes_[static_cast<qsizetype>(offset) + index]);
    }
    return value;
  }

  QByteArray slice(std::uint64_t offset, std::uint64_t size) const {
    return has(offset, size) ? bytes_.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(size))
                             : QByteArray();
  }

private:
  const QByteArray& bytes_;
  bool bigEndian_;
};

// Where the fields sit in the two ELF classes.
struct Layout {
  int headerSize, addressWidth, shoff, shentsize, shnum;
  int sectionSize, shType, shOffset, shSize, shAddralign;
};
constexpr Layout kElf32{52, 4, 0x20, 0x2E, 0x30, 40, 4, 16, 20, 32};
constexpr Layout kElf64{64, 8, 0x28, 0x3A, 0x3C, 64, 4, 24, 32, 48};

// Reads `size` bytes at `offset`, or nothing when the file has fewer.
std::optional<QByteArray> ReadAt(QFile& file, std::uint64_t offset, std::uint64_t size) {
  const auto fileSize = static_cast<std::uint64_t>(file.size());
  if (offset > fileSize || size > fileSize - offset) return std::nullopt;
  if (!file.seek(static_cast<qint64>(offset))) return std::nullopt;
  QByteArray bytes = file.read(static_cast<qint64>(size));
  if (static_cast<std::uint64_t>(bytes.size()) != size) return std::nullopt;
  return bytes;
}

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

std::optional<QByteArray> FindInNotes(const Reader& notes, std::uint64_t alignment,
                                      const QByteArray& name, std::uint32_t type) {
  std::uint64_t pos = 0;
  while (notes.has(pos, 12)) {
    const std::uint64_t namesz = notes.uint(pos, 4);
    const std::uint64_t descsz = notes.uint(pos + 4, 4);
    const std::uint64_t noteType = notes.uint(pos + 8, 4);
    const std::uint64_t nameAt = pos + 12;
    // Padding aligns positions within the section (which starts aligned), so
    // 8-byte-aligned notes pad "GNU\0" after a 12-byte header to nothing.
    const std::uint64_t descAt = AlignUp(nameAt + namesz, alignment);
    if (!notes.has(nameAt, namesz) || !notes.has(descAt, descsz)) return std::nullopt;
    // The stored name counts its terminating NUL.
    if (noteType == type && namesz == static_cast<std::uint64_t>(name.size()) + 1 &&
        notes.slice(nameAt, namesz) == QByteArray(name.constData(), name.size() + 1))
      return notes.slice(descAt, descsz);
    pos = AlignUp(descAt + descsz, alignment);
  }
  return std::nullopt;
}

} // namespace

std::optional<ElfNote> FindElfNote(const QString& fileName, const QByteArray& name, std::uint32_t type) {
  // Only regular files: opening a FIFO or a device could block or never end.
  if (!QFileInfo(fileName).isFile()) return std::nullopt;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;

  const std::optional<QByteArray> ident = ReadAt(file, 0, 16);
  if (!ident || !ident->startsWith("\x7F" "ELF")) return std::nullopt;
  const char elfClass = ident->at(4), elfData = ident->at(5);
  if ((elfClass != 1 && elfClass != 2) || (elfData != 1 && elfData != 2)) return std::nullopt;
  const Layout& layout = elfClass == 2 ? kElf64 : kElf32;
  const bool bigEndian = elfData == 2;

  const std::optional<QByteArray> headerBytes = ReadAt(file, 0, static_cast<std::uint64_t>(layout.headerSize));
  if (!headerBytes) return std::nullopt;
  const Reader header(*headerBytes, bigEndian);
  const std::uint64_t shoff = header.uint(layout.shoff, layout.addressWidth);
  const std::uint64_t shentsize = header.uint(layout.shentsize, 2);
  const std::uint64_t shnum = header.uint(layout.shnum, 2);
  if (shoff == 0 || shnum == 0 || shentsize < static_cast<std::uint64_t>(layout.sectionSize))
    return std::nullopt;

  const std::optional<QByteArray> tableBytes = ReadAt(file, shoff, shnum * shentsize);
  if (!tableBytes) return std::nullopt;
  const Reader table(*tableBytes, bigEndian);

  for (std::uint64_t index = 0; index < shnum; ++index) {
    const std::uint64_t at = index * shentsize;
    if (table.uint(at + layout.shType, 4) != kShtNote) continue;
    const std::uint64_t offset = table.uint(at + layout.shOffset, layout.addressWidth);
    const std::uint64_t size = table.uint(at + layout.shSize, layout.addressWidth);
    const std::uint64_t alignment = table.uint(at + layout.shAddralign, layout.addressWidth) == 8 ? 8 : 4;
    if (size > kMaxNoteSection) continue;
    const std::optional<QByteArray> sectionBytes = ReadAt(file, offset, size);
    if (!sectionBytes) continue;
    const Reader notes(*sectionBytes, bigEndian);
    if (std::optional<QByteArray> desc = FindInNotes(notes, alignment, name, type))
      return ElfNote{*desc, bigEndian};
  }
  return std::nullopt;
}

} // namespace solvane
