#pragma once

#include <QtGlobal>

#include <functional>

namespace solvane {

// Runs work(0) .. work(count - 1) on up to `threads` threads (below 1: one
// per processor), each index once. After the first exception no new index is
// started; the running ones finish, then that exception is rethrown here.
void RunParallel(qsizetype count, int threads, const std::function<void(qsizetype index)>& work);

} // namespace solvane
