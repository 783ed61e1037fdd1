#include "app/InstallLog.h"

#include "support/Sandbox.h"

#include <QFile>
#include <QReadLocker>
#include <QWriteLocker>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace solvane {
namespace {

class InstallLogTest : public ::testing::Test {
protected:
  InstallLogTest() {
    context.TargetDir = sandbox.path();
    context.ExeVersion = QStringLiteral("2.2015.9.10");
  }

  // The note StartLog leaves for the next Log about the folder it created.
  static QString folderCreated() {
    return QStringLiteral("<FONT color=\"Blue\">New directory \"database/logs\" created</FONT><BR>");
  }

  QString logFile() const { return sandbox.file(QStringLiteral("database/logs/installlog.html")); }
  QByteArray logBytes() const { return test::Sandbox::read(logFile()); }
  QList<QByteArray> logLines() const {
    QList<QByteArray> lines = logBytes().split('\n');
    EXPECT_TRUE(lines.last().isEmpty()) << "the file must end with a line end";
    lines.removeLast();
    for (QByteArray& line : lines) {
      EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
      line.chop(1);
    }
    return lines;
  }

  test::Sandbox sandbox;
  InstallerContext context;
  InstallLog log{context};
};

// Holds an exclusive flock on a file the way another program would.
class FileHolder {
public:
  explicit FileHolder(const QString& path) : fd_(::open(path.toLocal8Bit().constData(), O_RDWR)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~FileHolder() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

TEST_F(InstallLogTest, EntryIsTheFontElementWithDateTimeAndMessage) {
  const QDateTime when(QDate(2015, 9, 10), QTime(14, 5, 9));
  const QString entry = InstallLog::FormatEntry(QStringLiteral("Done <b>x</b>"), LogColor::Blue, when);
  EXPECT_EQ(entry, QStringLiteral("<FONT color=\"Blue\">") + InstallLog::FormatTimestamp(when) +
                       QStringLiteral(" - Done <b>x</b></FONT><BR>"));
  const QString stamp = InstallLog::FormatTimestamp(when);
  EXPECT_TRUE(stamp.contains(QStringLiteral("05"))) << stamp.toStdString();
  EXPECT_TRUE(stamp.contains(QStringLiteral("09"))) << stamp.toStdString();
}

// The log file names each colour the way earlier logs and their readers do.
TEST_F(InstallLogTest, EveryColourIsWrittenByItsHtmlName) {
  const QDateTime when(QDate(2015, 9, 10), QTime(14, 5, 9));
  const struct {
    LogColor color;
    const char* name;
  } cases[] = {{LogColor::Black, "Black"},   {LogColor::Blue, "Blue"},   {LogColor::Green, "Green"},
               {LogColor::Yellow, "Yellow"}, {LogColor::Olive, "Olive"}, {LogColor::Red, "Red"}};
  for (const auto& c : cases)
    EXPECT_TRUE(InstallLog::FormatEntry(QStringLiteral("m"), c.color, when)
                    .startsWith(QStringLiteral("<FONT color=\"%1\">").arg(QLatin1String(c.name))))
        << c.name;
}

// Before the log exists nothing is wrong with it: the entries themselves wait,
// so the log's first line after the header is the first entry, not a note.
TEST_F(InstallLogTest, EntriesBeforeStartLogWaitAsThemselvesAndFollowTheHeader) {
  log.Log(QStringLiteral("early one"), LogColor::Blue);
  log.Log(QStringLiteral("early two"), LogColor::Black);
  EXPECT_FALSE(QFile::exists(logFile()));
  EXPECT_FALSE(context.Logs.contains(QStringLiteral("in use")));
  const QString early = context.Logs;
  EXPECT_TRUE(early.startsWith(QStringLiteral("<FONT color=\"Blue\">"))) << early.toStdString();
  EXPECT_TRUE(early.contains(QStringLiteral(" - early one</FONT><BR><FONT color=\"Black\">"))) << early.toStdString();
  EXPECT_TRUE(early.endsWith(QStringLiteral(" - early two</FONT><BR>"))) << early.toStdString();

  log.StartLog();
  const QList<QByteArray> header = logLines();
  ASSERT_EQ(header.size(), 3);
  EXPECT_EQ(header[0], "<HTML><BODY>");
  EXPECT_TRUE(header[1].startsWith("<FONT color=\"Blue\">"));
  EXPECT_TRUE(header[1].endsWith(" - Starting Instalation...</FONT><BR>"));
  EXPECT_TRUE(header[2].endsWith(" - Version: 2.2015.9.10</FONT><BR>"));

  log.Log(QStringLiteral("first real entry"), LogColor::Green);
  const QList<QByteArray> lines = logLines();
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[3], (early + folderCreated()).toLatin1());
  EXPECT_FALSE(logBytes().contains("in use"));
  EXPECT_TRUE(lines[4].startsWith("<FONT color=\"Green\">"));
  EXPECT_TRUE(lines[4].endsWith(" - first real entry</FONT><BR>"));
  EXPECT_TRUE(context.Logs.isEmpty());
}

TEST_F(InstallLogTest, StartLogEmptiesAnEarlierLogButKeepsOneHeldOpen) {
  log.StartLog();
  log.Log(QStringLiteral("old run"), LogColor::Black);
  log.StartLog();
  EXPECT_FALSE(logBytes().contains("old run"));
  EXPECT_EQ(logLines().size(), 3);

  log.Log(QStringLiteral("kept"), LogColor::Black);
  const QByteArray before = logBytes();
  {
    FileHolder holder(logFile());
    log.StartLog();
    EXPECT_EQ(logBytes(), before);
  }
}

TEST_F(InstallLogTest, FileHeldOpenTurnsEntriesIntoNotesUntilItIsFree) {
  log.StartLog();
  const QByteArray header = logBytes();
  FileHolder holder(logFile());
  log.Log(QStringLiteral("while held"), LogColor::Black);
  log.Log(QStringLiteral("still held"), LogColor::Black);
  EXPECT_EQ(logBytes(), header);
  EXPECT_EQ(context.Logs, folderCreated() + QString::fromLatin1(InstallLog::kInUseNote).repeated(2));

  holder.release();
  log.Log(QStringLiteral("free again"), LogColor::Olive);
  const QList<QByteArray> lines = logLines();
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[3], (folderCreated() + QString::fromLatin1(InstallLog::kInUseNote).repeated(2)).toLatin1());
  EXPECT_TRUE(lines[4].endsWith(" - free again</FONT><BR>"));
  EXPECT_FALSE(logBytes().contains("held"));
}

TEST_F(InstallLogTest, AFullDriveKeepsTheEntriesAndNotesItOnce) {
  log.StartLog();
  context.Logs = QStringLiteral("<FONT color=\"Red\">waiting</FONT><BR>");
  // A log file on a full device: it opens, but no write gets through.
  ASSERT_TRUE(QFile::remove(logFile()));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), logFile()));

  log.Log(QStringLiteral("first"), LogColor::Black);
  log.Log(QStringLiteral("second"), LogColor::Black);
  // The entries wait after one note that the file could not be written.
  const QString waiting = context.Logs;
  EXPECT_TRUE(waiting.startsWith(QStringLiteral("<FONT color=\"Red\">waiting</FONT><BR>") +
                                 QString::fromLatin1(InstallLog::kWriteErrorNote)))
      << waiting.toStdString();
  EXPECT_EQ(waiting.count(QString::fromLatin1(InstallLog::kWriteErrorNote)), 1);
  EXPECT_TRUE(waiting.contains(QStringLiteral(" - first</FONT><BR><FONT color=\"Black\">")));
  EXPECT_TRUE(waiting.endsWith(QStringLiteral(" - second</FONT><BR>")));

  // Once the file takes writes again, all of it comes first, as one line.
  ASSERT_TRUE(QFile::remove(logFile()));
  sandbox.write(QStringLiteral("database/logs/installlog.html"), "");
  log.Log(QStringLiteral("third"), LogColor::Black);
  EXPECT_TRUE(context.Logs.isEmpty());
  const QList<QByteArray> lines = logBytes().split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], waiting.toLatin1() + '\r');
  EXPECT_TRUE(lines[1].endsWith(" - third</FONT><BR>\r"));
}

TEST_F(InstallLogTest, FolderThatCannotBeCreatedIsNotedAndLogStaysSilent) {
  sandbox.write(QStringLiteral("blocker"), "a file where the target folder should be");
  context.TargetDir = sandbox.file(QStringLiteral("blocker/"));
  log.StartLog();
  log.Log(QStringLiteral("x"), LogColor::Black);
  EXPECT_TRUE(context.Logs.startsWith(QStringLiteral("<FONT color=\"Red\">Cannot create ") + context.TargetDir +
                                      QStringLiteral("database/logs</FONT><BR><FONT color=\"Black\">")))
      << context.Logs.toStdString();
  EXPECT_TRUE(context.Logs.endsWith(QStringLiteral(" - x</FONT><BR>"))) << context.Logs.toStdString();
}

TEST_F(InstallLogTest, TextIsWrittenInWindows1252) {
  log.StartLog();
  log.Log(QStringLiteral("caf\u00e9 \u20ac \u4e2d"), LogColor::Black);
  EXPECT_TRUE(logBytes().contains(" - caf\xe9 \x80 ?</FONT><BR>\r\n"));
}

TEST_F(InstallLogTest, AppExceptionLogsOneRedEntryWithoutSpace) {
  log.StartLog();
  log.AppException(std::runtime_error("state file missing"));
  const QList<QByteArray> lines = logLines();
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[3], folderCreated().toLatin1());
  EXPECT_TRUE(lines[4].startsWith("<FONT color=\"Red\">"));
  EXPECT_TRUE(lines[4].endsWith(" - An unknown error occurred:state file missing</FONT><BR>"));
}

TEST_F(InstallLogTest, ThreadsLoggingTogetherKeepEveryEntryWholeAndInOrder) {
  log.StartLog();
  constexpr int kThreads = 4;
  constexpr int kEntries = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEntries; ++i) {
        // A writer that already holds the lock may log: the lock is re-entrant.
        QWriteLocker held(i % 2 ? &context.Lock : nullptr);
        log.Log(QStringLiteral("t%1 e%2").arg(t).arg(i), LogColor::Black);
      }
    });
  for (std::thread& thread : threads) thread.join();

  const QList<QByteArray> lines = logLines();
  ASSERT_EQ(lines.size(), 4 + kThreads * kEntries);
  EXPECT_EQ(lines[3], folderCreated().toLatin1());
  std::vector<int> next(kThreads, 0);
  for (qsizetype i = 4; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    ASSERT_TRUE(line.startsWith("<FONT color=\"Black\">") && line.endsWith("</FONT><BR>")) << line.toStdString();
    const qsizetype at = line.lastIndexOf(" - t");
    ASSERT_GE(at, 0);
    const QList<QByteArray> parts = line.mid(at + 4).chopped(11).split(' ');
    ASSERT_EQ(parts.size(), 2);
    const int thread = parts[0].toInt();
    EXPECT_EQ(parts[1], "e" + QByteArray::number(next[thread]));
    ++next[thread];
  }
}

} // namespace
} // namespace solvane
