#pragma once

#include "catalog/TSAXParser.h"

#include <QString>

#include <ostream>
#include <vector>

namespace solvane::test {

// One part as a caller sees it after a Scan that returned true.
struct Part {
  TPartType type;
  QString name;
  QString tag;
  bool operator==(const Part&) const = default;
};

inline const char* PartTypeName(TPartType t) {
  switch (t) {
  case TPartType::ptStartTag: return "start";
  case TPartType::ptEndTag: return "end";
  case TPartType::ptContent: return "content";
  case TPartType::ptEmptyTag: return "empty";
  }
  return "?";
}

inline void PrintTo(const Part& p, std::ostream* os) {
  *os << "{" << PartTypeName(p.type) << ", name '" << p.name.toStdString() << "', tag '"
      << p.tag.toStdString() << "'}";
}

// Scans to the end, giving up after `limit` parts so a scanner that never
// ends cannot hang the test.
inline std::vector<Part> ScanAll(TSAXParser& parser, std::size_t limit = 1000) {
  std::vector<Part> parts;
  while (parts.size() < limit && parser.Scan())
    parts.push_back({parser.CurPartType(), parser.Curname(), parser.CurTag()});
  return parts;
}

} // namespace solvane::test
