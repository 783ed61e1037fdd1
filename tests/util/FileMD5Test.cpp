/*
 * Writes files into a sandbox, hashes them with FileMD5 and compares the returned text. The
 * expected value is a published digest, a digest Qt computes from the same bytes in memory, or a
 * fixed error text. Errors come back in the same string as a digest, so a caller has to tell them
 * apart by their text.
 */
#include "util/FileMD5.h"

#include "support/Sandbox.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <random>

namespace solvane {
namespace {

class FileMD5Test : public ::testing::Test {
protected:
  test::Sandbox sandbox;
};

TEST_F(FileMD5Test, DigestsOfKnownContentsAreUpperCaseHex) {
  // RFC 1321, appendix A.5.
  const struct {
    QByteArray content;
    QString digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {QByteArray("1234567890").repeated(8), "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.toStdString());
    const QString digest = FileMD5(sandbox.write(QString("f%1").arg(index++), c.content));
    EXPECT_EQ(digest, c.digest);
    EXPECT_NE(digest, c.digest.toLower()) << "a lower-case digest never matches";
  }
}

TEST_F(FileMD5Test, ContentAcrossReadChunksIsHashedWhole) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  // Sizes lie one below, on and one above 8192 and 65536, where a chunked reader could drop or
  // repeat a byte. The last, 3145745 bytes, leaves a short tail after many full chunks.
  const qsizetype sizes[] = {8191, 8192, 8193, 65535, 65536, 65537, 131072, 3 * 1024 * 1024 + 17};
  for (const qsizetype size : sizes) {
    SCOPED_TRACE(size);
    QByteArray content(size, Qt::Uninitialized);
    for (char& b : content) b = char(byte(rng));
    const QString path = sandbox.write(QString("chunks%1").arg(size), content);
    // toHex() gives lower-case letters, while FileMD5 answers in upper case.
    EXPECT_EQ(FileMD5(path),
              QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper()));
  }
}

TEST_F(FileMD5Test, FailuresGiveTheirFixedTexts) {
  const struct {
    QString path;
    QString result;
  } cases[] = {
      {sandbox.file("missing"), "Invalid file path"},
      {sandbox.path(), "Invalid file path"},     // a folder cannot be opened as a file
      {"/proc/self/mem", "Invalid hash"},         // opens, but reading at offset 0 fails (EIO)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(FileMD5(c.path), c.result);
  }
}

} // namespace
} // namespace solvane
