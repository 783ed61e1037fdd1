/*
 * Each setter stores its value in latest_ and goes through Changed, which applies at once or,
 * while the single-shot timer runs, only marks the state pending.
 */
#include "util/ProgressThrottle.h"

namespace solvane {

ProgressThrottle::ProgressThrottle(Apply apply, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), apply_(std::move(apply)) {
  interval_.setSingleShot(true);
  interval_.setInterval(interval);
  connect(&interval_, &QTimer::timeout, this, &ProgressThrottle::IntervalEnded);
}

void ProgressThrottle::SetCaption(const QString& caption) {
  latest_.caption = caption;
  Changed();
}

void ProgressThrottle::SetPosition(qint64 position) {
  latest_.position = position;
  Changed();
}

void ProgressThrottle::SetMaximum(qint64 maximum) {
  latest_.maximum = maximum;
  Changed();
}

void ProgressThrottle::Changed() {
  if (interval_.isActive()) {
    pending_ = true;
    return;
  }
  ApplyNow();
}

void ProgressThrottle::Flush() {
  if (pending_)
    ApplyNow();
}

void ProgressThrottle::Redraw() { ApplyNow(); }

void ProgressThrottle::IntervalEnded() {
  // With nothing pending the timer stays stopped, so the next change is applied immediately.
  if (pending_)
    ApplyNow();
}

void ProgressThrottle::ApplyNow() {
  // Cleared before the callback, so a change made inside it during a running interval stays
  // pending.
  pending_ = false;
  apply_(latest_);
  interval_.start();
}

} // namespace solvane
