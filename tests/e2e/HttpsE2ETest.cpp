// The whole installation over "https" against nginx with TLS on loopback: its
// certificate is signed by a test authority the installer trusts only when
// it is given as the CA file.
#include "e2e/InstallerFixture.h"

#include <QDir>
#include <QStandardPaths>

#include <set>

namespace solvane::e2e {
namespace {

// Connections the installer opened that carried no request.
qint64 ConnectionsWithoutARequest(const NginxServer& server) {
  // Read before connectionsAccepted() logs a request of its own.
  const std::vector<AccessLogEntry> log = server.accessLog();
  std::set<qint64> serials;
  for (const AccessLogEntry& entry : log) serials.insert(entry.connection);
  return server.connectionsAccepted() - static_cast<qint64>(serials.size());
}

class HttpsChannel : public InstallerFixture {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InstallerFixture::SetUp());
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) GTEST_SKIP() << "no openssl";
    ASSERT_NO_FATAL_FAILURE(makeCertificates());
    const QString keys = makeKeys("keys");
    ASSERT_NO_FATAL_FAILURE(makeSampleProduct());
    ASSERT_NO_FATAL_FAILURE(publish({"--key", keys + "publisher.key"}));
    // The PEM file this time (the other tests give the base64 text).
    extraInstallerArguments_ << "--public-key=" + keys + "publisher.pem";
    server_.useTls(tls("server.pem"), tls("server.key"));
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_TRUE(server_.baseUrl().startsWith(u"https://127.0.0.1:"));
  }

  QString tls(const QString& name) const { return root() + "tls/" + name; }

private:
  // A test authority and a server certificate for the loopback address.
  void makeCertificates() {
    QDir().mkpath(root() + "tls");
    sandbox_.write("tls/san.cnf", "subjectAltName=IP:127.0.0.1\n");
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    ASSERT_NO_FATAL_FAILURE(openssl(QStringList{"req", "-x509"} + ec +
                                    QStringList{"-keyout", tls("ca.key"), "-out", tls("ca.pem"), "-days", "2",
                                                "-subj", "/CN=Solvane Test Authority"}));
    ASSERT_NO_FATAL_FAILURE(openssl(QStringList{"req"} + ec +
                                    QStringList{"-keyout", tls("server.key"), "-out", tls("server.csr"), "-subj",
                                                "/CN=127.0.0.1"}));
    ASSERT_NO_FATAL_FAILURE(openssl({"x509", "-req", "-in", tls("server.csr"), "-CA", tls("ca.pem"), "-CAkey",
                                     tls("ca.key"), "-CAcreateserial", "-out", tls("server.pem"), "-days", "2",
                                     "-extfile", tls("san.cnf")}));
  }

  void openssl(const QStringList& arguments) {
    const RunResult run = RunProgram(QStringLiteral("openssl"), arguments, QProcessEnvironment::systemEnvironment(),
                                     std::chrono::seconds(30), root() + "tls");
    ASSERT_TRUE(run.finished && run.exitCode == 0) << describe(run);
  }
};

TEST_F(HttpsChannel, InstallsByteExactWithTheTestAuthorityAsCaFile) {
  extraInstallerArguments_ << "--ca-file=" + tls("ca.pem");
  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  expectInstalled(ReadProduct(productDir()), "EN");
  EXPECT_EQ(kernelStarts(1).size(), 1);
  EXPECT_EQ(LogLines(installLog(), "Green", "Module list signature verified."), 1);
  EXPECT_TRUE(FetchedArchives(server_.accessLog()).contains("/release/install/kernel_win32_en.7z"));
  // A handshake costs round trips: the one connection that carries no
  // request is the forced check before the catalogue. The downloads need
  // no check of their own once the server has answered.
  EXPECT_EQ(ConnectionsWithoutARequest(server_), 1);
}

TEST_F(HttpsChannel, WithoutTheCaFileTheServerIsNotTrustedAndTheRunStopsWithTheServerNamed) {
  const RunResult run = runInstaller("EN");
  ASSERT_TRUE(run.finished) << describe(run);
  // An untrusted server is an error to mend here, not a closed server.
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_TRUE(run.output.contains(u"[page] unreachable")) << describe(run);
  EXPECT_TRUE(run.output.contains("[error] The download server gave no usable answer at " + server_.baseUrl() +
                                  "/maintenance.xml"))
      << describe(run);
  EXPECT_FALSE(QDir(targetDir()).exists());
  // No request got past the handshake.
  EXPECT_TRUE(server_.accessLog().empty());
}

} // namespace
} // namespace solvane::e2e
