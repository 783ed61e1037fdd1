// Shared main of every test executable: a UTF-8 locale (libarchive and file
// names need it), a QCoreApplication for Qt's event-driven parts, GoogleTest.
#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

int main(int argc, char** argv) {
  const char* current = std::setlocale(LC_ALL, "");
  if (current == nullptr || (std::strstr(current, "UTF-8") == nullptr && std::strstr(current, "utf8") == nullptr))
    std::setlocale(LC_ALL, "C.UTF-8");
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
