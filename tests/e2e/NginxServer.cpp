/*
 * Runs a private nginx for a test and reads back what it logged. Starting writes a fresh
 * nginx.conf into the work folder, launches nginx as a child process and probes the port until a
 * connection succeeds, retrying with another port on failure. The port, the certificate paths and
 * the work folder are shared state: the configuration, the base URL and the log readers all rely
 * on them, so TLS has to be chosen before the start. Request data comes back only through
 * access.log, which is parsed afresh on each call.
 */
#include "e2e/NginxServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <string>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace solvane::e2e {
namespace {

const char* const kNginx = "/usr/sbin/nginx";
constexpr int kStartAttempts = 5;

// A port the kernel just handed out on the loopback interface. nginx binds it
// a moment later; if another program took it meanwhile, start() tries again.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  // The zeroed sin_port asks the kernel to pick the port; getsockname then reads the choice back.
  // A result of 0 can therefore stand for failure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// A bare connect without a request. It adds no request line to the access log, yet nginx gives the
// connection a serial, which connectionsAccepted() has to subtract.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Sends a plain request to the port and waits until the server closes the
// connection (nginx answers 400 on a TLS port, and logs it all the same).
bool SendPlainRequest(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      // Only an orderly close (recv gives 0) counts as an answer; a reset or five seconds of
      // silence gives false. The loop is bounded, so a peer that keeps sending ends it after at
      // most 1000 reads of 4096 bytes, also with false.
      for (int reads = 0; reads < 1000; ++reads) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
          answered = got == 0;
          break;
        }
      }
    }
  }
  ::close(fd);
  return answered;
}

// A file that cannot be opened reads as empty, so a log that does not exist yet gives no entries
// rather than an error.
QString ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

NginxServer::~NginxServer() { stop(); }

// Ask after start() has succeeded, since each attempt picks a new port. The port is kept after
// stop(), so a test can still match log lines that name a stopped server.
QString NginxServer::baseUrl() const {
  return QStringLiteral("%1://127.0.0.1:%2").arg(certificate_.isEmpty() ? "http" : "https").arg(port_);
}

void NginxServer::useTls(const QString& certificate, const QString& key) {
  certificate_ = certificate;
  key_ = key;
}

bool NginxServer::start(const QString& root, const QString& workDir, const QString& serverDirectives) {
  // absolutePath() drops a trailing slash, and the later paths are built by plain concatenation,
  // so one is put back. The tmp folder is made here because nginx creates the temp folders below
  // it but not their parent.
  workDir_ = QDir(workDir).absolutePath() + u'/';
  QDir().mkpath(workDir_ + "tmp");
  if (!QFile::exists(QLatin1String(kNginx))) {
    error_ = QStringLiteral("nginx is not installed at %1").arg(kNginx);
    return false;
  }
  for (int attempt = 0; attempt < kStartAttempts; ++attempt)
    if (startOnce(root, serverDirectives)) return true;
  return false;
}

bool NginxServer::startOnce(const QString& root, const QString& serverDirectives) {
  port_ = FreeLoopbackPort();
  if (port_ == 0) {
    error_ = QStringLiteral("no free loopback port");
    return false;
  }
  const QString conf = workDir_ + "nginx.conf";
  const QString errorLog = workDir_ + "error.log";
  {
    // The inner block ends before nginx is launched: the stream is flushed and the file closed, so
    // nginx reads the whole configuration.
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      error_ = "cannot write " + conf;
      return false;
    }
    QTextStream out(&file);
    // As root nginx would hand the requests to www-data; the test's folders
    // belong to root, so its workers stay root (they only serve loopback).
    out << "daemon off;\n"
        << (::geteuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\n"
        << "pid " << workDir_ << "nginx.pid;\n"
        << "error_log " << errorLog << ";\n"
        << "events { worker_connections 256; }\n"
        << "http {\n"
        << "  log_format e2e '$request_method $request_uri $status $body_bytes_sent $connection';\n"
        << "  access_log " << workDir_ << "access.log e2e;\n"
        << "  client_body_temp_path " << workDir_ << "tmp/body;\n"
        << "  proxy_temp_path " << workDir_ << "tmp/proxy;\n"
        << "  fastcgi_temp_path " << workDir_ << "tmp/fastcgi;\n"
        << "  uwsgi_temp_path " << workDir_ << "tmp/uwsgi;\n"
        << "  scgi_temp_path " << workDir_ << "tmp/scgi;\n"
        << "  default_type application/octet-stream;\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << port_ << (certificate_.isEmpty() ? "" : " ssl") << ";\n";
    if (!certificate_.isEmpty())
      out << "    ssl_certificate " << certificate_ << ";\n"
          << "    ssl_certificate_key " << key_ << ";\n";
    out
        << "    root " << QDir(root).absolutePath() << ";\n"
        << "    " << serverDirectives << "\n"
        << "  }\n"
        << "}\n";
  }
  // Should the test process die without its teardown, nginx goes with it.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_.setProcessChannelMode(QProcess::MergedChannels);
  // The -e option sends messages from before the configuration is read to the same error log,
  // which the failure text below quotes.
  process_.start(QLatin1String(kNginx), {"-p", workDir_, "-c", conf, "-e", errorLog});
  if (!process_.waitForStarted(5000)) {
    error_ = "nginx did not start: " + process_.errorString();
    return false;
  }
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    if (process_.state() == QProcess::NotRunning) break;  // port taken, bad configuration
    if (Accepts(port_)) return true;
    QThread::msleep(20);
  }
  error_ = "nginx did not come up on port " + QString::number(port_) + ":\n" + ReadAll(errorLog) +
           QString::fromUtf8(process_.readAll());
  // The child must be gone before the next attempt, which reuses this QProcess and rewrites the
  // same configuration.
  stop();
  return false;
}

// May be called repeatedly, as by a teardown and then the destructor. The fast shutdown cuts
// running transfers, which tests of a vanishing server depend on. A process that ignores it for
// five seconds is killed.
void NginxServer::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();  // SIGTERM: nginx's fast shutdown
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

qint64 NginxServer::connectionsAccepted() const {
  static const QString kPath = QStringLiteral("/connection-serial");
  if (!SendPlainRequest(port_, kPath.toStdString())) return -1;
  // nginx writes the line once the answer is out; it may follow the close.
  QDeadlineTimer deadline(5000);
  while (!deadline.hasExpired()) {
    const std::vector<AccessLogEntry> log = accessLog();
    // Searched from the end because earlier calls left lines with the same path. Two connections
    // are not the clients': the start check and this request. With the check as serial 1, clients
    // as 2 and 3 and this request as 4, the result is 2.
    const auto own = std::find_if(log.rbegin(), log.rend(), [](const AccessLogEntry& e) { return e.path == kPath; });
    // The serials count from the check that nginx is up.
    if (own != log.rend()) return own->connection - 2;
    QThread::msleep(10);
  }
  return -1;
}

std::vector<AccessLogEntry> NginxServer::accessLog() const {
  std::vector<AccessLogEntry> entries;
  const QStringList lines = ReadAll(workDir_ + "access.log").split(u'\n', Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    const QStringList fields = line.split(u' ');
    // The fields follow the log_format written in startOnce(), such as "GET /a.7z 200 512 3"; both
    // must change together. A line without exactly five fields is skipped.
    if (fields.size() != 5) continue;
    entries.push_back({fields[0], fields[1], fields[2].toInt(), fields[3].toLongLong(), fields[4].toLongLong()});
  }
  return entries;
}

} // namespace solvane::e2e
