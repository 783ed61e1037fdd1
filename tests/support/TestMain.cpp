// Shared main of every test executable: a private home (no test may reach the
// home, desktop, Trash or registry store of whoever runs it), a UTF-8 locale
// (libarchive and file names need it), a QCoreApplication for Qt's
// event-driven parts, GoogleTest.
#include "support/PrivateHome.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const solvane::test::ScopedHome home;
  if (!home.valid()) {
    std::fputs("cannot create the private home folder of the tests\n", stderr);
    return 1;
  }
  const char* current = std::setlocale(LC_ALL, "");
  if (current == nullptr || (std::strstr(current, "UTF-8") == nullptr && std::strstr(current, "utf8") == nullptr))
    std::setlocale(LC_ALL, "C.UTF-8");
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
