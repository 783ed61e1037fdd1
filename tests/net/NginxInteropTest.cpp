// The segmented download against a real nginx started by the test.
#include "DownloadFixture.h"
#include "support/UnevenNginx.h"
#include "support/FreePort.h"

#include "net/HttpConnection.h"
#include "net/NetError.h"
#include "net/TlsSettings.h"
#include "net/UtilNet.h"
#include "net/WinInetError.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <arpa/inet.h>
#include <csignal>
#include <sys/prctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace solvane {
namespace {

using test::TestHttpServer;

const char* const kNginx = "/usr/sbin/nginx";

// Each test gets its own nginx, serving the sandbox's www directory on a free loopback port. SetUp
// fixes the order: port, certificates through prepareTls(), configuration, process, then a wait
// until it answers. A derived fixture changes only the three virtual hooks.
class NginxInteropTest : public test::DownloadFixture {
protected:
  void SetUp() override {
    if (!QFile::exists(QLatin1String(kNginx))) GTEST_SKIP() << "nginx is not installed";
    DownloadFixture::SetUp();
    // nginx started as root serves as www-data, which must be able to walk in.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(QDir(sandbox.path()).absolutePath(), open);
    QDir().mkpath(root());
    QFile::setPermissions(root(), open);
    port_ = test::FreeLoopbackPort();
    // A failed ASSERT inside a helper returns from that helper alone, so this macro is what ends
    // SetUp when a certificate command failed. The call must precede the configuration, which
    // names the files made here.
    ASSERT_NO_FATAL_FAILURE(prepareTls());
    const QString conf = sandbox.file("nginx.conf");
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream out(&file);
    // "daemon off" keeps nginx as the direct child of the QProcess, so that terminate() reaches
    // it. The temp paths point into the sandbox because an ordinary user may not write to the
    // built-in ones. The log format has exactly three words per line, which the uneven test relies
    // on. The alias serves the same files under /uneven/, but rate limited.
    out << "daemon off;\nworker_processes 1;\n"
        << "pid " << sandbox.file("nginx.pid") << ";\n"
        << "error_log " << sandbox.file("error.log") << ";\n"
        << (::geteuid() == 0 ? "user www-data;\n" : "")
        << "events { worker_connections 64; }\n"
        << "http {\n  log_format sent '$request_method $uri $body_bytes_sent';\n"
        << "  access_log " << sandbox.file("access.log") << " sent;\n"
        << "  " << test::kUnevenRateMap << "\n"
        << "  client_body_temp_path " << sandbox.file("tmp-body") << ";\n"
        << "  proxy_temp_path " << sandbox.file("tmp-proxy") << ";\n"
        << "  fastcgi_temp_path " << sandbox.file("tmp-fastcgi") << ";\n"
        << "  uwsgi_temp_path " << sandbox.file("tmp-uwsgi") << ";\n"
        << "  scgi_temp_path " << sandbox.file("tmp-scgi") << ";\n"
        << "  server { listen 127.0.0.1:" << port_ << listenSuffix() << "; root " << root() << ";\n"
        << "    location /uneven/ { alias " << root() << "/; " << test::kUnevenRateLimit << " }\n  }\n}\n";
    // Closing also flushes the text stream, which is still in scope; nginx must find the whole
    // configuration when it starts.
    file.close();
    // Should this process die without its teardown, nginx goes with it.
    nginx_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With -e, errors met before the configuration is read also land in the log that is printed
    // below when the probe fails.
    nginx_.start(QLatin1String(kNginx), {"-p", sandbox.path(), "-c", conf, "-e", sandbox.file("error.log")});
    ASSERT_TRUE(nginx_.waitForStarted(5000));
    // A started process is not yet listening, so the port is polled until something answers. The
    // root is still empty, so an answer counts here and not a successful page. The address stays
    // plain http for the TLS fixture too, since nginx answers plain HTTP on a TLS port with an
    // error page.
    HttpConnection probe;
    ASSERT_TRUE(test::waitFor([&] { return probe.CheckConnection(QStringLiteral("http://127.0.0.1:%1/").arg(port_)).Answered(); },
                              std::chrono::seconds(10)))
        << Sandbox::read(sandbox.file("error.log")).toStdString();
  }
  // This also runs after a skipped or failed SetUp, when nginx may never have started; hence the
  // state check. nginx gets five seconds to end by itself before it is killed.
  void TearDown() override {
    DownloadFixture::TearDown();
    if (nginx_.state() != QProcess::NotRunning) {
      nginx_.terminate();
      if (!nginx_.waitForFinished(5000)) {
        nginx_.kill();
        nginx_.waitForFinished(5000);
      }
    }
  }

  // The TLS variant makes its certificates here and serves with them.
  virtual void prepareTls() {}
  virtual QString listenSuffix() const { return {}; }
  virtual QString scheme() const { return QStringLiteral("http"); }

  using Sandbox = test::Sandbox;
  QString root() const { return sandbox.file("www"); }
  QString url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme()).arg(port_).arg(path);
  }
  // Readable for group and others, because the worker may run as www-data while the test owns the
  // file.
  void publish(const QString& name, const QByteArray& bytes) const {
    const QString path = sandbox.write("www/" + name, bytes);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  }

  QProcess nginx_;
  int port_ = 0;
};

// Three runs on one http object: a full download, a stop with a resume, and a missing file.
// transfer() returns true in all of them, so it tells only that the run ended; the outcome is read
// from the recorded statuses.
TEST_F(NginxInteropTest, FetchesResumesAndReportsMissingFiles) {
  const QByteArray content = TestHttpServer::pattern(3000000);
  publish("module.7z", content);
  // The 'x' bytes written as part 3 below would show up in the content comparison if the download
  // took them over.
  http.MURL = url("/module.7z");
  // A part file without a record of what it holds is not trusted.
  writePart(3, QByteArray(123456, 'x'));
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", "06", "01"}));
  EXPECT_EQ(Sandbox::read(target()), content);
  EXPECT_TRUE(noPartFilesLeft());

  // A stop half-way and a resume: the ranges carry nginx's ETag as If-Range.
  QFile::remove(target());
  events.clear();
  // Stops at the first progress above zero, so that something has arrived but the target does not
  // exist yet.
  http.MOnProgress = [](TMHttpGetResume& sender, qint64 progress, qint64) {
    if (progress > 0) sender.Stop();
  };
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses().back(), QStringLiteral("04"));
  EXPECT_FALSE(QFile::exists(target()));
  // The stopping handler must not stay in force for the resume, or it would end that run at its
  // first progress as well.
  events.attach(http);
  events.clear();
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses().back(), QStringLiteral("01"));
  EXPECT_EQ(Sandbox::read(target()), content);

  events.clear();
  http.MURL = url("/missing.7z");
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses(), (std::vector<QString>{"03", WinInetStatusText(ERROR_HTTP_HEADER_NOT_FOUND)}));
  EXPECT_FALSE(http.Concluded());
}

// Four in ten connections at 1 MiB/s, the rest at 8 MiB/s: the file comes
// whole, and what nginx sends beyond it is only what was on its way when a
// range was cut.
TEST_F(NginxInteropTest, UnevenConnectionsGiveAnExactFileWithLittleSentTwice) {
  constexpr qint64 kSize = 24 << 20;
  const QByteArray content = TestHttpServer::pattern(kSize, 5);
  publish("uneven.7z", content);
  http.MURL = url("/uneven/uneven.7z");
  // Even one connection at 1 MiB/s would need only about 24 seconds for the 24 MiB.
  ASSERT_TRUE(transfer(std::chrono::seconds(120)));
  EXPECT_EQ(events.statuses().back(), QStringLiteral("01"));
  EXPECT_EQ(Sandbox::read(target()), content);
  EXPECT_TRUE(noPartFilesLeft());
  qint64 sent = 0;
  int gets = 0;
  // nginx writes its log line when a request ends; the last may lag a little.
  test::waitFor([&] {
    // Each poll reads the whole log again, so the sums start from zero or earlier lines would
    // count twice.
    sent = 0;
    gets = 0;
    for (const QByteArray& line : Sandbox::read(sandbox.file("access.log")).split('\n')) {
      const QList<QByteArray> words = line.split(' ');
      // Leaves out the empty piece after the last newline, requests other than GET, and the probe
      // of "/" made in SetUp.
      if (words.size() != 3 || words[0] != "GET" || words[1] != "/uneven/uneven.7z") continue;
      sent += words[2].toLongLong();
      ++gets;
    }
    return sent >= kSize;
  }, std::chrono::seconds(10));
  EXPECT_GE(sent, kSize);
  // Allows 256 KiB of excess per request: with 8 requests, 25165824 + 8 * 262144 = 27262976 bytes.
  EXPECT_LE(sent, kSize + qint64(gets) * 256 * 1024) << gets << " requests";
  EXPECT_LE(gets, TMHttpGetResume::kMaxRanges + 6);
}

// nginx with TLS on loopback, its certificate signed by a test authority that
// the connections are given through the CA file setting.
class NginxTlsTest : public NginxInteropTest {
protected:
  void prepareTls() override {
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) GTEST_SKIP() << "no openssl";
    sandbox.write("san.cnf", "subjectAltName=IP:127.0.0.1\n");
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    run(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", sandbox.file("ca.key"), "-out", caFile(), "-days", "2",
                                                       "-subj", "/CN=Solvane Test Authority"});
    run(QStringList{"req"} + ec + QStringList{"-keyout", sandbox.file("server.key"), "-out", sandbox.file("server.csr"),
                                              "-subj", "/CN=127.0.0.1"});
    run({"x509", "-req", "-in", sandbox.file("server.csr"), "-CA", caFile(), "-CAkey", sandbox.file("ca.key"),
         "-CAcreateserial", "-out", sandbox.file("server.pem"), "-days", "2", "-extfile", sandbox.file("san.cnf")});
  }
  QString listenSuffix() const override {
    // Goes directly behind the port, so it ends the listen directive itself and adds two more. The
    // last one has no semicolon because the configuration text supplies it.
    return QStringLiteral(" ssl; ssl_certificate %1; ssl_certificate_key %2")
        .arg(sandbox.file("server.pem"), sandbox.file("server.key"));
  }
  QString scheme() const override { return QStringLiteral("https"); }
  // The authority setting is not tied to this fixture, so it is cleared to keep it from reaching
  // later tests.
  void TearDown() override {
    SetCertificateAuthorityFile({});
    NginxInteropTest::TearDown();
  }

  QString caFile() const { return sandbox.file("ca.pem"); }
  void run(const QStringList& arguments) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
  }
};

TEST_F(NginxTlsTest, HttpsWorksWithTheGivenAuthorityAndOnlyWithIt) {
  const QByteArray content = TestHttpServer::pattern(700000, 3);
  publish("module.7z", content);
  publish("maintenance.xml", "<status>open</status>");
  http.MURL = url("/module.7z");

  // Without the test authority the certificate is not trusted: nothing is stored.
  EXPECT_THROW(HttpGetText(url("/maintenance.xml")), NetError);
  EXPECT_FALSE(DownloadToFile(url("/maintenance.xml"), sandbox.file("copy.xml")));
  EXPECT_FALSE(QFile::exists(sandbox.file("copy.xml")));

  // The refusals above must come first, as the setting stays in force until TearDown. The same
  // addresses now work, for the text request as well as the segmented download.
  SetCertificateAuthorityFile(caFile());
  EXPECT_EQ(HttpGetText(url("/maintenance.xml")), QStringLiteral("<status>open</status>"));
  ASSERT_TRUE(transfer());
  EXPECT_EQ(events.statuses().back(), QStringLiteral("01"));
  EXPECT_EQ(Sandbox::read(target()), content);
}

} // namespace
} // namespace solvane
