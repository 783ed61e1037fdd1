#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

namespace solvane::e2e {

// One request as nginx logged it.
struct AccessLogEntry {
  QString method;
  QString path;  // the request line's address, as sent (double slashes kept)
  int status = 0;
  qint64 bytesSent = 0;  // body bytes nginx handed to the connection
  // nginx's serial of the connection: one per connection it accepted, in
  // order, also for those that carried no request.
  qint64 connection = 0;
};

// A real nginx serving one folder on a free loopback port, owned by the test:
// it runs in the foreground as this process's child, dies with it, and is
// stopped by the destructor at the latest.
class NginxServer {
public:
  NginxServer() = default;
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Serves root from workDir's configuration; serverDirectives go into the
  // server block (locations, for example). Returns false with error() set
  // when nginx did not come up.
  bool start(const QString& root, const QString& workDir, const QString& serverDirectives = {});
  // The next start() serves "https" with this certificate chain and key (PEM).
  void useTls(const QString& certificate, const QString& key);
  void stop();

  int port() const { return port_; }
  QString baseUrl() const;
  QString error() const { return error_; }

  // Every request logged so far, in order.
  std::vector<AccessLogEntry> accessLog() const;
  // Connections nginx has accepted from clients since it started, also those
  // that carried no request (a connect-only check), told by the serial of a
  // connection this call makes itself; -1 when that fails.
  qint64 connectionsAccepted() const;

private:
  bool startOnce(const QString& root, const QString& serverDirectives);

  QProcess process_;
  QString workDir_;
  QString error_;
  QString certificate_;
  QString key_;
  int port_ = 0;
};

} // namespace solvane::e2e
