#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace solvane {

// The descriptor of the first note named `name` with type `type` in the
// SHT_NOTE sections of an ELF file (32- or 64-bit, either byte order).
// Nothing for a file that is not a regular, well-formed ELF file: every offset
// and size is checked against the file before it is used.
struct ElfNote {
  QByteArray desc;
  bool bigEndian = false;
};
std::optional<ElfNote> FindElfNote(const QString& fileName, const QByteArray& name, std::uint32_t type);

} // namespace solvane
