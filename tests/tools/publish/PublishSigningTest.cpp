// A channel published with a key: its signature verifies over the
// catalogue's exact bytes (with our check and with the openssl tool), and
// every digest it carries names the bytes the installer will fetch.
#include "PublishFixture.h"

#include "catalog/ModuleIcon.h"
#include "catalog/Signature.h"
#include "catalog/SignatureAcceptance.h"
#include "catalog/SignatureTerms.h"
#include "support/Sandbox.h"
#include "util/Sha256.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace solvane::test {
namespace {

struct ProcessResult {
  int exitCode = -1;
  QString output;
};

ProcessResult RunProgram(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(process.readAll())};
}

ProcessResult Publisher(const QStringList& arguments) { return RunProgram(QStringLiteral(SOLVANE_PUBLISH_EXE), arguments); }

// Every "<NAME>digest</NAME>" of the text whose name matches `pattern`.
QMap<QString, QStringList> DigestElements(const QByteArray& xml, const QString& pattern) {
  QMap<QString, QStringList> found;
  const QRegularExpression element(QStringLiteral("<(%1)>([0-9a-f]{64})</\\1>").arg(pattern));
  for (auto it = element.globalMatch(QString::fromUtf8(xml)); it.hasNext();) {
    const auto m = it.next();
    found[m.captured(1)].append(m.captured(2));
  }
  return found;
}

class SignedChannelTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteSmallProduct(product());
    const ProcessResult keygen = Publisher({QStringLiteral("keygen"), keys()});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.output.toStdString();
  }
  ProcessResult PublishSigned(const QString& out, const QString& media) {
    return Publisher({product(), out, QStringLiteral("--offline"), media, QStringLiteral("--key"),
                      keys() + QStringLiteral("publisher.key"), QStringLiteral("--quiet")});
  }
  QString product() const { return box.file(QStringLiteral("product/")); }
  QString keys() const { return box.file(QStringLiteral("keys/")); }
  QString publicBase64() const {
    return QString::fromLatin1(ReadBytes(keys() + QStringLiteral("publisher.pub"))).trimmed();
  }
  Sandbox box;
};

TEST_F(SignedChannelTest, KeygenWritesAPrivateKeyOnlyItsOwnerReadsAndNeverReplacesIt) {
  const QFileInfo key(keys() + QStringLiteral("publisher.key"));
  EXPECT_EQ(key.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
  const QByteArray before = ReadBytes(key.filePath());
  const ProcessResult again = Publisher({QStringLiteral("keygen"), keys()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(again.output.contains(QStringLiteral("not replaced"))) << again.output.toStdString();
  EXPECT_EQ(ReadBytes(key.filePath()), before);
}

TEST_F(SignedChannelTest, EveryCatalogueCopyIsSignedAndEveryDigestNamesTheFetchedBytes) {
  const QString out = box.file(QStringLiteral("out/"));
  const QString media = box.file(QStringLiteral("media/"));
  const ProcessResult published = PublishSigned(out, media);
  ASSERT_EQ(published.exitCode, 0) << published.output.toStdString();

  for (const QString& folder :
       {out + QStringLiteral("release/install/"), out + QStringLiteral("release/update/"), media}) {
    SCOPED_TRACE(folder.toStdString());
    const QByteArray catalogue = ReadBytes(folder + QStringLiteral("idxmodules.xml"));
    const QByteArray signature = ReadBytes(folder + QStringLiteral("idxmodules.xml.sig"));
    // Both public forms that keygen wrote verify it.
    EXPECT_NO_THROW(VerifyDetached(publicBase64(), catalogue, signature));
    EXPECT_NO_THROW(VerifyDetached(keys() + QStringLiteral("publisher.pem"), catalogue, signature));
    // And an independent implementation agrees.
    const QString rawSignature = box.file(QStringLiteral("signature.bin"));
    QFile raw(rawSignature);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(QByteArray::fromBase64(signature.trimmed()));
    raw.close();
    const ProcessResult openssl =
        RunProgram(QStringLiteral("openssl"), {QStringLiteral("pkeyutl"), QStringLiteral("-verify"), QStringLiteral("-pubin"),
                                        QStringLiteral("-inkey"), keys() + QStringLiteral("publisher.pem"),
                                        QStringLiteral("-rawin"), QStringLiteral("-in"),
                                        folder + QStringLiteral("idxmodules.xml"), QStringLiteral("-sigfile"),
                                        rawSignature});
    EXPECT_EQ(openssl.exitCode, 0) << openssl.output.toStdString();
  }

  // The catalogue's digests: the animation, each module archive per language
  // (install/) and each file list (update/).
  const QString install = out + QStringLiteral("release/install/");
  const QString update = out + QStringLiteral("release/update/");
  const QByteArray catalogue = ReadBytes(install + QStringLiteral("idxmodules.xml"));
  const auto animation = DigestElements(catalogue, QStringLiteral("ANIMATION_SHA256"));
  ASSERT_EQ(animation.value(QStringLiteral("ANIMATION_SHA256")).size(), 1);
  EXPECT_EQ(animation.value(QStringLiteral("ANIMATION_SHA256")).first(),
            FileSHA256(install + QStringLiteral("brain.wmv.7z")));
  int archives = 0, lists = 0, icons = 0;
  const TModules modules = ReadCatalog(install, box.file(QStringLiteral("icons/")), QStringLiteral("EN"));
  for (const QString& code : {QStringLiteral("EN"), QStringLiteral("PT"), QStringLiteral("ES")}) {
    for (const TModule& m : ReadCatalog(install, box.file(QStringLiteral("icons/")), code)) {
      SCOPED_TRACE((m.name + u' ' + code).toStdString());
      EXPECT_EQ(m.ArchiveSHA256,
                FileSHA256(install + m.name + QStringLiteral("_win32_") + code.toLower() + QStringLiteral(".7z")));
      const QString list = update + ModuleFolder(m) + m.name + QStringLiteral("_win32_") + code.toLower() +
                           QStringLiteral(".xml");
      EXPECT_EQ(m.FileListSHA256, FileSHA256(list));
      ++archives;
      // The icon's digest names the served picture; a module without one has none.
      const QString icon = IconPlace(CatalogSettings(install, QString(), code, false), m.name, m.group).Source;
      EXPECT_EQ(m.IconSHA256, QFileInfo(icon).isFile() ? FileSHA256(icon) : QString()) << icon.toStdString();
      icons += !m.IconSHA256.isEmpty();
      // Each entry of the list names its archive's digest.
      const QByteArray listBytes = ReadBytes(list);
      const QRegularExpression entry(QStringLiteral("<url>([^<]+)</url>[\\s\\S]*?<SHA256>([0-9a-f]{64})</SHA256>"));
      for (auto it = entry.globalMatch(QString::fromUtf8(listBytes)); it.hasNext();) {
        const auto e = it.next();
        EXPECT_EQ(e.captured(2), FileSHA256(update + e.captured(1))) << e.captured(1).toStdString();
        ++lists;
      }
    }
  }
  EXPECT_FALSE(modules.isEmpty());
  EXPECT_EQ(archives, 14);
  EXPECT_GE(icons, 4);
  EXPECT_GE(lists, SmallProductFiles().size());

  // Deterministic: the same input and key give the same bytes, signature included.
  const QString again = box.file(QStringLiteral("again/"));
  ASSERT_EQ(PublishSigned(again, box.file(QStringLiteral("media2/"))).exitCode, 0);
  EXPECT_EQ(ListFiles(out), ListFiles(again));
  for (const QString& f : ListFiles(out)) EXPECT_EQ(ReadBytes(out + f), ReadBytes(again + f)) << f.toStdString();
}

TEST_F(SignedChannelTest, AnUnsignedRepublishDropsTheStaleSignature) {
  CutTheLargeFile(product());
  const QString out = box.file(QStringLiteral("out/"));
  ASSERT_EQ(PublishSigned(out, box.file(QStringLiteral("media/"))).exitCode, 0);
  ASSERT_TRUE(QFileInfo::exists(out + QStringLiteral("release/install/idxmodules.xml.sig")));
  const ProcessResult plain = Publisher({product(), out, QStringLiteral("--quiet")});
  ASSERT_EQ(plain.exitCode, 0) << plain.output.toStdString();
  for (const char* folder : {"release/install/", "release/update/"}) {
    EXPECT_FALSE(QFileInfo::exists(out + QLatin1String(folder) + QStringLiteral("idxmodules.xml.sig")));
    EXPECT_FALSE(ReadBytes(out + QLatin1String(folder) + QStringLiteral("idxmodules.xml")).contains("SHA256"));
  }
}

TEST_F(SignedChannelTest, AKeyThatCannotSignIsRefusedBeforeAnythingIsWritten) {
  const QString out = box.file(QStringLiteral("out/"));
  // The public key is no private key.
  const ProcessResult refused = Publisher({product(), out, QStringLiteral("--key"), keys() + QStringLiteral("publisher.pem")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.output.contains(QStringLiteral("cannot sign"))) << refused.output.toStdString();
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("release")));
}

TEST_F(SignedChannelTest, EachPublishRaisesTheSequenceAndTheExpiryFollowsTheDayOrTheOption) {
  CutTheLargeFile(product());
  const QString out = box.file(QStringLiteral("out/"));
  const QString media = box.file(QStringLiteral("media/"));
  const auto terms = [&](const QString& folder) {
    const QByteArray catalogue = ReadBytes(folder + QStringLiteral("idxmodules.xml"));
    EXPECT_NO_THROW(VerifyDetached(publicBase64(), catalogue, ReadBytes(folder + QStringLiteral("idxmodules.xml.sig"))));
    return ReadSignedTerms(catalogue);
  };
  const QDate today = QDateTime::currentDateTimeUtc().date();
  const struct {
    QStringList options;
    qint64 sequence;
    QDate expires;
    const char* warning; // empty: none
  } steps[] = {
      {{}, 1, today.addDays(30), ""},
      {{}, 2, today.addDays(30), ""},
      {{QStringLiteral("--sequence"), QStringLiteral("7"), QStringLiteral("--expires"), QStringLiteral("2031-05-01")},
       7, QDate(2031, 5, 1), ""},
      {{QStringLiteral("--sequence"), QStringLiteral("7")}, 7, today.addDays(30), "the sequence 7 is not above 7"},
      {{QStringLiteral("--expires"), QStringLiteral("2020-01-01")}, 8, QDate(2020, 1, 1),
       "expires on 2020-01-01, in the past"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.options.join(u' ').toStdString());
    const ProcessResult published = Publisher(QStringList{product(), out, QStringLiteral("--offline"), media,
                                                          QStringLiteral("--key"), keys() + QStringLiteral("publisher.key"),
                                                          QStringLiteral("--quiet")} +
                                              step.options);
    ASSERT_EQ(published.exitCode, 0) << published.output.toStdString();
    // The small product draws warnings of its own; only these two are about the terms.
    const int termWarnings = published.output.count(QStringLiteral("warning: the sequence")) +
                             published.output.count(QStringLiteral("warning: the catalogue expires"));
    EXPECT_EQ(termWarnings, *step.warning != '\0' ? 1 : 0) << published.output.toStdString();
    EXPECT_TRUE(published.output.contains(QLatin1String(step.warning))) << published.output.toStdString();
    for (const QString& folder : {out + QStringLiteral("release/install/"), out + QStringLiteral("release/update/"), media}) {
      const SignedTerms t = terms(folder);
      EXPECT_EQ(t.sequence, step.sequence) << folder.toStdString();
      EXPECT_EQ(t.expires, step.expires) << folder.toStdString();
      EXPECT_TRUE(t.rotations.isEmpty());
    }
  }
  // Terms belong to a signed channel, and the options take only what they say.
  for (const QStringList& wrong : {QStringList{QStringLiteral("--sequence"), QStringLiteral("3")},
                                   QStringList{QStringLiteral("--key"), keys() + QStringLiteral("publisher.key"),
                                               QStringLiteral("--sequence"), QStringLiteral("0")},
                                   QStringList{QStringLiteral("--key"), keys() + QStringLiteral("publisher.key"),
                                               QStringLiteral("--expires"), QStringLiteral("2027-02-30")}}) {
    SCOPED_TRACE(wrong.join(u' ').toStdString());
    EXPECT_EQ(Publisher(QStringList{product(), out} + wrong).exitCode, 2);
  }
  EXPECT_EQ(terms(out + QStringLiteral("release/install/")).sequence, 8);
}

TEST_F(SignedChannelTest, RotateKeyChainsRotationsThatLeadTheInstallerFromTheOldKeyToTheNewOne) {
  CutTheLargeFile(product());
  const QString second = box.file(QStringLiteral("second/")), third = box.file(QStringLiteral("third/"));
  const ProcessResult first = Publisher({QStringLiteral("rotate-key"), keys() + QStringLiteral("publisher.key"), second});
  ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
  const ProcessResult next = Publisher({QStringLiteral("rotate-key"), second + QStringLiteral("publisher.key"), third});
  ASSERT_EQ(next.exitCode, 0) << next.output.toStdString();
  // An existing rotation is never replaced.
  const QByteArray rotation = ReadBytes(second + QStringLiteral("publisher.rotation"));
  const ProcessResult again = Publisher({QStringLiteral("rotate-key"), keys() + QStringLiteral("publisher.key"), second});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(again.output.contains(QStringLiteral("not replaced"))) << again.output.toStdString();
  EXPECT_EQ(ReadBytes(second + QStringLiteral("publisher.rotation")), rotation);

  const QString out = box.file(QStringLiteral("out/"));
  const ProcessResult published =
      Publisher({product(), out, QStringLiteral("--key"), third + QStringLiteral("publisher.key"), QStringLiteral("--quiet")});
  ASSERT_EQ(published.exitCode, 0) << published.output.toStdString();
  const QString install = out + QStringLiteral("release/install/");
  SignedCatalogue in{ReadBytes(install + QStringLiteral("idxmodules.xml")),
                     ReadBytes(install + QStringLiteral("idxmodules.xml.sig")), publicBase64(), {}, true,
                     QDateTime::currentDateTimeUtc().date()};
  ASSERT_EQ(ReadSignedTerms(in.catalogue).rotations.size(), 2);
  const QString thirdKey = QString::fromLatin1(ReadBytes(third + QStringLiteral("publisher.pub"))).trimmed();
  const AcceptedCatalogue accepted = AcceptSignedCatalogue(in);
  EXPECT_EQ(accepted.key, thirdKey);
  EXPECT_TRUE(accepted.rotated);
  // An installer that kept the second key follows the last rotation only.
  in.seen.key = QString::fromLatin1(ReadBytes(second + QStringLiteral("publisher.pub"))).trimmed();
  EXPECT_EQ(AcceptSignedCatalogue(in).key, thirdKey);

  // A rotation file beside a key it does not lead to is refused before anything is written.
  const QString stray = box.file(QStringLiteral("stray/"));
  ASSERT_EQ(Publisher({QStringLiteral("keygen"), stray}).exitCode, 0);
  ASSERT_TRUE(QFile::copy(third + QStringLiteral("publisher.rotation"), stray + QStringLiteral("publisher.rotation")));
  const QString strayOut = box.file(QStringLiteral("stray-out/"));
  const ProcessResult refused =
      Publisher({product(), strayOut, QStringLiteral("--key"), stray + QStringLiteral("publisher.key")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.output.contains(QStringLiteral("installers would refuse the channel"))) << refused.output.toStdString();
  EXPECT_FALSE(QFileInfo::exists(strayOut + QStringLiteral("release")));
}

TEST(SignatureTest, ASignatureByAnotherKeyOrOverOtherBytesIsRefused) {
  const PublisherKeyPair mine = GeneratePublisherKey();
  const PublisherKeyPair other = GeneratePublisherKey();
  const QByteArray data("<MODULES>\xc3\x81</MODULES>\n");
  const QByteArray signature = SignDetached(mine.privatePem, data);
  EXPECT_NO_THROW(VerifyDetached(mine.publicBase64, data, signature));
  const struct {
    const char* name;
    QString key;
    QByteArray data, signature;
  } refused[] = {
      {"another key", other.publicBase64, data, signature},
      {"other bytes", mine.publicBase64, data + ' ', signature},
      {"signature by the other key", mine.publicBase64, data, SignDetached(other.privatePem, data)},
      {"empty signature", mine.publicBase64, data, {}},
      {"signature not base64", mine.publicBase64, data, "not a signature\n"},
      {"key not base64 nor a file", QStringLiteral("no such key"), data, signature},
      {"key of the wrong length", QString::fromLatin1(QByteArray(16, 'k').toBase64()), data, signature},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(VerifyDetached(c.key, c.data, c.signature), SignatureError);
  }
}

} // namespace
} // namespace solvane::test
