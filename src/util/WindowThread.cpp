#include "util/WindowThread.h"

#include "util/Worker.h"

#include <QEventLoop>

#include <exception>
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

void RunOffWindowThread(const std::function<void()>& work) {
  QEventLoop loop;
  std::exception_ptr error;
  Worker worker;
  worker.start(
      [&] {
        try {
          work();
        } catch (...) {
          error = std::current_exception();
        }
      },
      &loop, [&loop] { loop.quit(); });
  // The end can only be handed over while the loop runs, so it is never
  // missed. The loop also ends early when the application is told to quit;
  // the worker is awaited all the same, and its hand-over is then dropped
  // with it.
  loop.exec();
  worker.wait();
  if (error) std::rethrow_exception(error);
}

} // namespace solvane
