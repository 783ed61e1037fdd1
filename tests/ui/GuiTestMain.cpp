// Main of the window's tests: a private home as in the shared main, a UTF-8
// locale, the offscreen platform (no display needed) and a QApplication,
// since widgets need one; then GoogleTest.
#include "support/PrivateHome.h"

#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// Leak checking for the window's tests, on top of the project's suppression
// file. Full stacks, so the suppressions below match exactly the allocations
// meant: what libraries allocate while they are loaded, the PulseAudio
// context that GStreamer's device monitor keeps for the process, and the
// software back buffer that Qt Multimedia's video window keeps when it has
// no GPU (as on the offscreen platform).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dl_init\n"
         "leak:pa_context_new_with_proplist\n"
         "leak:QVideoWindow::event\n";
}
#endif

int main(int argc, char** argv) {
  const solvane::test::ScopedHome home;
  if (!home.valid()) {
    std::fputs("cannot create the private home folder of the tests\n", stderr);
    return 1;
  }
  const char* current = std::setlocale(LC_ALL, "");
  if (current == nullptr || (std::strstr(current, "UTF-8") == nullptr && std::strstr(current, "utf8") == nullptr))
    std::setlocale(LC_ALL, "C.UTF-8");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
