#include "util/WindowThread.h"

#include <mutex>

namespace solvane {

void PostToWindowThread(QObject* context, std::function<void()> work) {
  // Qt's event queue orders the hand-over with locks inside the Qt library,
  // which ThreadSanitizer cannot see unless Qt is built with it. This lock
  // makes the same order visible: the work is posted while it is held and
  // runs only after the receiving thread has taken it too.
  static std::mutex handOver;
  std::lock_guard posting(handOver);
  QMetaObject::invokeMethod(
      context,
      [work = std::move(work)] {
        { std::lock_guard received(handOver); }
        work();
      },
      Qt::QueuedConnection);
}

} // namespace solvane
