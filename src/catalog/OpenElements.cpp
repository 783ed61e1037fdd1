/*
 * Pairs a stack of open elements with a count per name, kept in step so that Closed can tell
 * whether an end tag matches anything before it pops.
 */
#include "catalog/OpenElements.h"

namespace solvane {
namespace {

char16_t FoldAscii(QChar c) {
  const char16_t u = c.unicode();
  return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - (u'a' - u'A')) : u;
}

} // namespace

std::size_t OpenElements::FoldedHash::operator()(QStringView name) const noexcept {
  std::size_t hash = 14695981039346656037ull; // FNV-1a
  for (const QChar c : name) {
    hash ^= FoldAscii(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool OpenElements::FoldedEqual::operator()(QStringView a, QStringView b) const noexcept {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

void OpenElements::Clear() {
  stack_.clear();
  counts_.clear();
}

void OpenElements::Opened(const QString& name) {
  if (name.startsWith(u'?')) return;
  auto found = counts_.find(QStringView(name));
  if (found == counts_.end()) found = counts_.emplace(name, 0).first;
  ++found->second;
  // The pointer stays good while the map grows, since unordered_map never moves its elements on a
  // rehash.
  stack_.push_back({name, &found->second});
}

void OpenElements::Closed(QStringView name) {
  // Looked up first, so that stray end tags cost nothing however deep the
  // nesting is.
  const auto found = counts_.find(name);
  if (found == counts_.end() || found->second == 0) return;
  // Ends because a count above zero means the name is on the stack: with div, p, br open, closing
  // P pops br, then p.
  for (;;) {
    const Open top = std::move(stack_.back());
    stack_.pop_back();
    --*top.count;
    if (top.count == &found->second) return;
  }
}

} // namespace solvane
