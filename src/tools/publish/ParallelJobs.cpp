/*
 * Shares numbered jobs among threads that draw the next index from one atomic counter, so a slow
 * job holds up only its own thread. The caller blocks until all threads have ended, and `work`
 * must tolerate concurrent calls.
 */
#include "tools/publish/ParallelJobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace solvane {

void RunParallel(qsizetype count, int threads, const std::function<void(qsizetype index)>& work) {
  // hardware_concurrency() may return 0 when the number is unknown.
  if (threads < 1) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<qsizetype> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr error;

  const auto worker = [&] {
    while (!failed.load()) {
      const qsizetype index = next.fetch_add(1);
      if (index >= count) return;
      try {
        work(index);
      } catch (...) {
        const std::lock_guard lock(errorMutex);
        if (!error) error = std::current_exception();
        failed.store(true);
      }
    }
  };

  std::vector<std::jthread> pool;
  const qsizetype started = std::min<qsizetype>(threads, count);
  for (qsizetype i = 0; i < started; ++i) pool.emplace_back(worker);
  // Joining comes before reading `error`, which therefore needs no lock.
  pool.clear(); // joins
  if (error) std::rethrow_exception(error);
}

} // namespace solvane
