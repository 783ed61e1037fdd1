#pragma once

#include <QObject>

#include <functional>

namespace solvane {

// Runs `work` on the thread that `context` lives in, through that thread's
// event queue; callable from any thread. Work posted to an object that is
// destroyed before it runs is dropped with it. Everything the posting thread
// wrote before the call is visible to `work`, also to ThreadSanitizer.
void PostToWindowThread(QObject* context, std::function<void()> work);

} // namespace solvane
