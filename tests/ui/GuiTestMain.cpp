// Main of the window's tests: a UTF-8 locale, the offscreen platform (no
// display needed) and a QApplication, since widgets need one; then GoogleTest.
#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

int main(int argc, char** argv) {
  const char* current = std::setlocale(LC_ALL, "");
  if (current == nullptr || (std::strstr(current, "UTF-8") == nullptr && std::strstr(current, "utf8") == nullptr))
    std::setlocale(LC_ALL, "C.UTF-8");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
