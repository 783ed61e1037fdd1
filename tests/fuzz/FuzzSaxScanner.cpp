// The XML scanner over any bytes read from a file: every part is taken apart
// the way the catalogue, the file lists and the state file do it.
#include "FuzzSupport.h"

#include "catalog/TSAXParser.h"

using namespace solvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString file = fuzz::ScratchDir() + QStringLiteral("scan.xml");
  fuzz::WriteFile(file, fuzz::Bytes(data, size));

  TSAXParser parser;
  parser.LoadFromFile(file);
  const qsizetype length = parser.XML().size();
  // Every Scan that returns true consumes at least one character.
  qsizetype parts = 0;
  while (parser.Scan()) {
    if (++parts > length + 1) __builtin_trap();
    (void)parser.AttrCount();
    (void)parser.AttrValue(QStringLiteral("name"));
    (void)parser.AttrExist(QStringLiteral("lang"));
    switch (parser.CurPartType()) {
    case TPartType::ptStartTag:
      (void)parser.CurContent();
      // Some elements are skipped whole, as the readers skip unknown ones.
      if (parser.Curname().size() % 3 == 0) parser.SkipElement(parser.Curname());
      break;
    case TPartType::ptEndTag:
    case TPartType::ptEmptyTag:
    case TPartType::ptContent:
      break;
    }
    if (parser.CurStart() < 0 || parser.CurStart() > length) __builtin_trap();
  }
  return 0;
}
