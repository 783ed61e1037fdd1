#include "util/UtilVersion.h"

#include "util/ElfNote.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace solvane {
namespace {

// The decimal value of an optional "-" and one or more ASCII digits,
// saturated to the signed 64-bit range; -1 for anything else.
std::int64_t WholeNumberOrMinusOne(QStringView text) {
  const bool negative = text.startsWith(u'-');
  const QStringView digits = negative ? text.mid(1) : text;
  if (digits.isEmpty()) return -1;
  constexpr std::uint64_t kMaxMagnitude = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
  std::uint64_t magnitude = 0;
  for (const QChar c : digits) {
    if (c < u'0' || c > u'9') return -1;
    const std::uint64_t digit = c.unicode() - u'0';
    magnitude = magnitude > (kMaxMagnitude - digit) / 10 ? kMaxMagnitude : magnitude * 10 + digit;
  }
  if (negative) return magnitude == kMaxMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
  return magnitude >= kMaxMagnitude ? std::numeric_limits<std::int64_t>::max()
                                    : static_cast<std::int64_t>(magnitude);
}

// Takes the next component off `Text`. The last component is not consumed,
// so a text with fewer than four components repeats its last one.
std::int64_t NextVersionPart(QString& Text) {
  const qsizetype dot = Text.indexOf(u'.');
  if (dot < 0) return WholeNumberOrMinusOne(Text);
  const std::int64_t value = WholeNumberOrMinusOne(QStringView(Text).left(dot));
  Text.remove(0, dot + 1);
  return value;
}

std::array<std::int64_t, 4> ReadVersion(QString text) {
  std::array<std::int64_t, 4> parts{};
  for (std::int64_t& part : parts) part = NextVersionPart(text);
  return parts;
}

// Note written into every executable by the build (cmake/version_note.c.in).
const QByteArray kVersionNoteName = "Solvane";
constexpr std::uint32_t kVersionNoteType = 1;

std::uint32_t Uint32At(const QByteArray& bytes, int offset, bool bigEndian) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int index = bigEndian ? i : 3 - i;
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
  }
  return value;
}

} // namespace

bool IsNewerVersion(const QString& Current, const QString& Candidate) {
  if (Current == Candidate) return false;
  const std::array<std::int64_t, 4> current = ReadVersion(Current);
  const std::array<std::int64_t, 4> candidate = ReadVersion(Candidate);
  for (std::size_t i = 0; i < current.size(); ++i)
    if (current[i] != candidate[i]) return candidate[i] > current[i];
  return false;
}

QString GetFileVersion(const QString& FileName) {
  const std::optional<ElfNote> note = FindElfNote(FileName, kVersionNoteName, kVersionNoteType);
  if (!note || note->desc.size() != 8) return QString();
  const std::uint32_t ms = Uint32At(note->desc, 0, note->bigEndian);
  const std::uint32_t ls = Uint32At(note->desc, 4, note->bigEndian);
  return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

} // namespace solvane
