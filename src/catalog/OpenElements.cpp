#include "catalog/OpenElements.h"

#include "catalog/TextValues.h"

namespace solvane {

void OpenElements::Clear() {
  stack_.clear();
  counts_.clear();
}

void OpenElements::Opened(const QString& name) {
  if (name.startsWith(u'?')) return;
  stack_.push_back(name);
  ++counts_[AsciiUpper(name)];
}

void OpenElements::Closed(const QString& name) {
  // Looked up first, so that stray end tags cost nothing however deep the
  // nesting is.
  const QString key = AsciiUpper(name);
  if (!counts_.contains(key)) return;
  for (;;) {
    const QString top = AsciiUpper(stack_.back());
    stack_.pop_back();
    const auto counted = counts_.find(top);
    if (--counted.value() == 0) counts_.erase(counted);
    if (top == key) return;
  }
}

} // namespace solvane
