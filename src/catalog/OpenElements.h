#pragma once

#include <QHash>
#include <QString>

#include <vector>

namespace solvane {

// The elements a scan has opened and not yet closed, innermost last. An end
// tag closes the innermost open element of its name (ignoring ASCII case, as
// the catalogue's reader matches names) and every element opened inside it,
// as an HTML reader closes a "<br>" nobody ends; an end tag of a name that is
// not open changes nothing. Processing instructions ("<?xml") never open
// anything.
class OpenElements {
public:
  void Clear();
  void Opened(const QString& name);
  void Closed(const QString& name);

  qsizetype Depth() const { return static_cast<qsizetype>(stack_.size()); }
  // The innermost open element; empty when none is open.
  QString Innermost() const { return stack_.empty() ? QString() : stack_.back(); }

private:
  std::vector<QString> stack_;       // as written
  QHash<QString, qsizetype> counts_; // how often each upper-cased name is on the stack
};

} // namespace solvane
