// The process list on Linux, read from /proc: the target of <pid>/exe for
// every process, and the real user id from <pid>/status.
#include "checks/RunningPrograms.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace solvane {
namespace {

// The link of a process whose executable was replaced or removed since it
// started carries this suffix; the name it ran under is the part before it.
constexpr char kDeletedSuffix[] = " (deleted)";
// A program started from a memory file (fexecve of a memfd) has no file on
// disk; its link names the memory file.
constexpr char kMemoryFilePrefix[] = "/memfd:";

QString ExecutableOf(const QString& processDir) {
  const QByteArray link = QFile::encodeName(processDir + "/exe");
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink(link.constData(), buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) {
      QString path = QFile::decodeName(QByteArray(buffer.data(), length));
      if (path.endsWith(kDeletedSuffix)) path.chop(int(sizeof kDeletedSuffix) - 1);
      return path;
    }
    if (buffer.size() >= 1 << 20) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// The real user id of the "Uid:" line of <pid>/status.
std::optional<uint> RealUserOf(const QString& processDir) {
  QFile status(processDir + "/status");
  if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("Uid:")) continue;
    const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
    bool ok = false;
    const uint uid = fields.value(0).toUInt(&ok);
    if (ok) return uid;
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<qint64> ProcessIds(const QString& procRoot) {
  std::vector<qint64> pids;
  for (const QString& name : QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const qint64 pid = name.toLongLong(&numeric);
    if (numeric && pid > 0) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

} // namespace

void GetRunningProcesses(QStringList* List) {
  if (List == nullptr) return;
  for (qint64 pid : ProcessIds("/proc")) {
    const QString path = ExecutableOf("/proc/" + QString::number(pid));
    if (!path.trimmed().isEmpty()) List->append(path);
  }
}

QStringList ProgramsOfUser(const QString& procRoot, uint uid) {
  QStringList programs;
  QSet<QString> seen;
  for (qint64 pid : ProcessIds(procRoot)) {
    const QString dir = procRoot + "/" + QString::number(pid);
    // The link first: it is cheap, and without the rights it fails for other
    // users' processes, whose status files are then never read.
    const QString path = ExecutableOf(dir);
    // Kernel threads have no executable; memory files are no program on disk.
    if (!path.startsWith('/') || path.startsWith(kMemoryFilePrefix)) continue;
    if (seen.contains(path) || RealUserOf(dir) != uid) continue;
    seen.insert(path);
    programs << path;
  }
  return programs;
}

void GetUserPrograms(QStringList* List) {
  if (List == nullptr) return;
  List->append(ProgramsOfUser("/proc", ::getuid()));
}

} // namespace solvane
