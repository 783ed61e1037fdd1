#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <unordered_map>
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
  void Closed(QStringView name);

  qsizetype Depth() const { return static_cast<qsizetype>(stack_.size()); }
  // The innermost open element; empty when none is open.
  QString Innermost() const { return stack_.empty() ? QString() : stack_.back().name; }

private:
  // Hashing and equality that ignore ASCII case, usable with a QStringView
  // so that a lookup folds no copy of the name.
  struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(QStringView name) const noexcept;
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept;
  };
  struct Open {
    QString name;     // as written
    qsizetype* count; // this name's entry in counts_
  };

  std::vector<Open> stack_;
  // How often each name is on the stack. A name stays counted at zero once
  // seen, so a document that opens and closes the same names over and over
  // allocates nothing after the first of each; entries live until Clear().
  std::unordered_map<QString, qsizetype, FoldedHash, FoldedEqual> counts_;
};

} // namespace solvane
