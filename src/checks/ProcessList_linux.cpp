// The process list on Linux: the target of /proc/<pid>/exe for every process.
#include "checks/RunningPrograms.h"

#include <QDir>

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace solvane {
namespace {

// The link of a process whose executable was replaced or removed since it
// started carries this suffix; the name it ran under is the part before it.
constexpr char kDeletedSuffix[] = " (deleted)";

QString ExecutableOf(qint64 pid) {
  const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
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

} // namespace

void GetRunningProcesses(QStringList* List) {
  if (List == nullptr) return;
  std::vector<qint64> pids;
  for (const QString& name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const qint64 pid = name.toLongLong(&numeric);
    if (numeric && pid > 0) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  for (qint64 pid : pids) {
    const QString path = ExecutableOf(pid);
    if (!path.trimmed().isEmpty()) List->append(path);
  }
}

} // namespace solvane
