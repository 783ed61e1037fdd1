#pragma once

#include "catalog/OpenElements.h"
#include "util/AppError.h"

#include <QString>

namespace solvane {

// Kind of the part that TSAXParser::Scan made current.
enum class TPartType { ptStartTag, ptEndTag, ptContent, ptEmptyTag };

// Raised by TSAXParser::LoadFromFile when the file cannot be opened or read.
class FileReadError : public AppError {
public:
  using AppError::AppError;
};

// Raised by a reader for a document that ends inside an element: a text cut
// short (a dropped connection, a proxy's truncated copy) is not a shorter
// document, and nothing of it may be taken as the whole.
class CutDocumentError : public AppError {
public:
  using AppError::AppError;
};

// A forward-only scanner over an XML text held whole in memory. It builds no
// tree and validates nothing: every test is a plain substring search on the
// literal delimiters, so comments, declarations and CDATA come out as
// character data or as tags by the same rules as everything else.
//
// Positions (Ini, Fim, CurStart) count the text's UTF-16 characters from 1;
// 0 means "none".
class TSAXParser {
public:
  TSAXParser() = default;
  virtual ~TSAXParser() = default;

  // Advances to the next part; false once the end of the text is reached.
  bool Scan();

  // Reads the file in the ANSI code page (Windows-1252) with its line breaks
  // dropped; a leading UTF-8 byte-order mark makes the rest read as UTF-8.
  // Throws FileReadError.
  void LoadFromFile(const QString& FileName);

  QString AttrValue(const QString& value) const;
  bool AttrExist(const QString& value) const;
  int AttrCount() const;

  // Scans past the end tag matching the start tag of `element` just returned.
  void SkipElement(const QString& element);

  const QString& XML() const { return FXML; }
  void setXML(const QString& xml);

  const QString& CurTag() const { return FCurTag; }
  void setCurTag(const QString& tag) { FCurTag = tag; }

  // Kind of the current part. An empty part (only after a Scan that returned
  // false) reads as ptContent.
  TPartType CurPartType() const;

  const QString& Curname() const { return FCurName; }
  void setCurname(const QString& name) { FCurName = name; }

  // Raw inner text of the element whose start tag is current: everything up to
  // the first "</name>" after it, or empty when there is none.
  QString CurContent() const;

  // Whether the text, once scanned to its end, was cut short: it ends inside
  // a tag (a "<" without its ">") or with an element still open. Meaningful
  // once Scan has returned false.
  bool EndedCutShort() const;
  // Where the text was cut, for an error message.
  QString CutPlace() const;

  qsizetype CurStart() const { return Fim; }
  // Values outside 0..length of the text are clamped into it.
  void setCurStart(qsizetype position);

  // Throws CutDocumentError naming `document` when EndedCutShort().
  void RequireWhole(const QString& document) const;

private:
  void DeriveName();

  QString FXML;
  QString FCurTag;
  QString FCurName;
  bool First = false;
  bool EndFile = false;
  OpenElements open_;
  bool endedInsideTag_ = false;

public:
  qsizetype Ini = 0; // the "<" of the current or next tag
  qsizetype Fim = 0; // the last character consumed
};

} // namespace solvane
