// Set up once per fuzzing (or replaying) process, as the test main does for
// the suites: a private home, so no input reaches the home, Trash or
// registry store of whoever runs it, and a UTF-8 locale, which libarchive
// needs for item names.
#include "support/PrivateHome.h"

#include <clocale>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const solvane::test::ScopedHome home;
  if (!home.valid()) std::abort();
  std::setlocale(LC_ALL, "C.UTF-8");
  return 0;
}
