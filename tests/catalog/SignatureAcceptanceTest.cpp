// A signed catalogue is accepted only when it is as new as the last one
// accepted on its channel and not expired, and it can move the channel to a
// new key only along rotations signed by the key the channel trusts.
#include "catalog/ModuleCatalog.h"
#include "catalog/SignatureAcceptance.h"

#include "CatalogFakes.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <optional>

namespace solvane {
namespace {

using test::FakeFetcher;
using test::RecordingHost;

// Fixed, and handed to the check as its idea of today, so the expiry cases give the same result on
// whatever day the tests run. The reader test further down cannot pass a date in and works from
// the real clock instead.
const QDate kToday(2026, 12, 26);
const QString kBase = QStringLiteral("http://server.test/release/install/");

// Puts the signed terms right after the opening MODULES line, inside the bytes that get signed.
// The one module is selected and names an icon, which gives the reader test something it could
// fetch too early. The line break after <MODULES> matters: a later test inserts its own terms at
// exactly that spot.
QByteArray Catalogue(const SignedTerms& terms) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MODULES>\n" + SignedTermsText(terms) +
         "  <MODULE><NAME>agent</NAME><GROUP>CORE</GROUP><LANGUAGES>EN</LANGUAGES><SELECTED>TRUE</SELECTED>"
         "<INSTALLATION>TRUE</INSTALLATION><WIN32_EN_SIZE>100</WIN32_EN_SIZE><ICON>agent.png</ICON>"
         "<CAPTIONS><EN>Agent</EN></CAPTIONS></MODULE>\n</MODULES>\n";
}

// The old key signs the text of the new public key, so the pair proves that the holder of `from`
// named `to` as successor. The argument order is trusted key first, next key second.
KeyRotation Rotation(const PublisherKeyPair& from, const PublisherKeyPair& to) {
  return {to.publicBase64, SignKeyRotation(from.privatePem, to.publicBase64)};
}

// Each test gets three fresh key pairs. Key a is the one the channel is configured with; b and c
// can gain trust only through a rotation or through a recorded channel state.
class SignatureAcceptanceTest : public ::testing::Test {
protected:
  // Signs exactly the bytes it returns, whichever key signs, while the configured key stays a. A
  // test that alters the catalogue afterwards must sign it again unless a broken signature is what
  // it wants. Freshness is judged by default.
  SignedCatalogue Signed(const PublisherKeyPair& signer, const SignedTerms& terms, SeenChannel seen = {}) const {
    const QByteArray catalogue = Catalogue(terms);
    return {catalogue, SignDetached(signer.privatePem, catalogue), a.publicBase64, seen, true, kToday};
  }

  PublisherKeyPair a = GeneratePublisherKey(), b = GeneratePublisherKey(), c = GeneratePublisherKey();
};

// Sequence and expiry are judged only when online. A sequence equal to the seen one passes, and
// expiry has one day of tolerance: with today the 26th, a list that expired on the 25th is
// accepted and one that expired on the 24th is refused.
TEST_F(SignatureAcceptanceTest, ALowerSequenceOrAPassedExpiryIsRefusedOnlineAndTheSameSequenceIsNot) {
  const struct Case {
    const char* name;
    SignedTerms terms;
    qint64 seen;
    bool online;
    // An empty optional means this refusal must not happen; with both empty the catalogue has to
    // be accepted. In the case that is both older and expired just the replay is filled in, which
    // pins the order of the two checks.
    std::optional<QPair<qint64, qint64>> replayed; // offered, seen
    std::optional<QDate> expired;
  } cases[] = {
      {"first contact", {3, kToday.addDays(30), {}}, -1, true, {}, {}},
      {"a rerun of the same", {3, kToday.addDays(30), {}}, 3, true, {}, {}},
      {"a newer one", {9, kToday.addDays(30), {}}, 3, true, {}, {}},
      {"an older one", {2, kToday.addDays(30), {}}, 3, true, QPair<qint64, qint64>{2, 3}, {}},
      {"one published before sequences", {0, std::nullopt, {}}, 1, true, QPair<qint64, qint64>{0, 1}, {}},
      {"expired yesterday: within the tolerance", {3, kToday.addDays(-1), {}}, -1, true, {}, {}},
      {"expired two days ago", {3, kToday.addDays(-2), {}}, -1, true, {}, kToday.addDays(-2)},
      {"older and expired: the replay is named", {2, kToday.addDays(-9), {}}, 3, true, QPair<qint64, qint64>{2, 3}, {}},
      {"media: older and expired", {2, kToday.addDays(-9), {}}, 3, false, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The empty recorded key leaves the configured key a in charge, so the cases differ in
    // sequence and expiry alone. A seen sequence of -1 stands for a channel with nothing accepted
    // yet, which lets even sequence 0 count as new.
    SignedCatalogue in = Signed(a, k.terms, {{}, k.seen});
    in.judgeFreshness = k.online;
    try {
      const AcceptedCatalogue accepted = AcceptSignedCatalogue(in);
      EXPECT_FALSE(k.replayed || k.expired) << "accepted";
      EXPECT_EQ(accepted.key, a.publicBase64);
      EXPECT_FALSE(accepted.rotated);
      EXPECT_EQ(accepted.terms.sequence, k.terms.sequence);
      EXPECT_EQ(accepted.terms.expires, k.terms.expires);
    } catch (const CatalogueReplayed& e) {
      // Has to be an ASSERT: the lines below read the optional, which is empty when this refusal
      // was not expected.
      ASSERT_TRUE(k.replayed) << e.what();
      EXPECT_EQ(e.offered, k.replayed->first);
      EXPECT_EQ(e.seen, k.replayed->second);
    } catch (const CatalogueExpired& e) {
      ASSERT_TRUE(k.expired) << e.what();
      EXPECT_EQ(e.expires, *k.expired);
    }
  }
}

TEST_F(SignatureAcceptanceTest, TermsThatCannotBeReadOrAreNotSignedAreRefusedAsUnverified) {
  SignedCatalogue tampered = Signed(a, {3, kToday.addDays(30), {}}, {{}, 3});
  // Changes the sequence after signing, so the signature still belongs to the old bytes. The new
  // number, 4, is above the seen 3 and would pass the freshness check, which leaves the signature
  // as the reason for refusal.
  tampered.catalogue.replace("<SEQUENCE>3<", "<SEQUENCE>4<");
  EXPECT_THROW(AcceptSignedCatalogue(tampered), SignatureError);

  // A negative number, an exponent form, a repeated element, a day that February does not have and
  // a plain word. None may be read as a default or cut down to a usable value.
  for (const QByteArray& terms : {QByteArray("<SEQUENCE>-1</SEQUENCE>"), QByteArray("<SEQUENCE>1e3</SEQUENCE>"),
                                  QByteArray("<SEQUENCE>1</SEQUENCE><SEQUENCE>2</SEQUENCE>"),
                                  QByteArray("<EXPIRES>2026-02-30</EXPIRES>"), QByteArray("<EXPIRES>soon</EXPIRES>")}) {
    SCOPED_TRACE(terms.toStdString());
    SignedCatalogue in = Signed(a, {});
    in.catalogue.replace("<MODULES>\n", "<MODULES>\n" + terms);
    // Signed again after the insertion so that the signature holds and the refusal can come from
    // the terms themselves.
    in.signature = SignDetached(a.privatePem, in.catalogue);
    try {
      AcceptSignedCatalogue(in);
      ADD_FAILURE() << "accepted";
    } catch (const CatalogueReplayed&) {
      // Handled ahead of SignatureError so that a replay cannot slip through as the expected
      // refusal, should one type derive from the other.
      ADD_FAILURE() << "taken for a replay";
    } catch (const SignatureError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains("module list's")) << e.what();
    }
  }
}

TEST_F(SignatureAcceptanceTest, RotationsLeadOnlyFromTheTrustedKey) {
  const SignedTerms ab{5, kToday.addDays(30), {Rotation(a, b)}};
  const SignedTerms abc{6, kToday.addDays(30), {Rotation(a, b), Rotation(b, c)}};
  // Fills the list up to kMaxKeyRotations with properly signed steps from c to itself, then adds
  // the useful step from a to b one place past the limit. Were that last step counted, the
  // catalogue signed by b would be accepted.
  SignedTerms crowded{5, kToday.addDays(30), QList<KeyRotation>(kMaxKeyRotations, Rotation(c, c))};
  crowded.rotations.append(Rotation(a, b));
  KeyRotation forged = Rotation(a, b);
  // The signature was made over b's public key, so naming c here must break it.
  forged.nextKey = c.publicBase64;
  // Where a sequence is recorded it is 5, and the catalogues offered there carry 6 or 7. None of
  // them can fail as a replay, which leaves the key as the deciding point.
  const struct Case {
    const char* name;
    SignedCatalogue in;
    QString key; // empty: refused
  } cases[] = {
      {"signed by the next key, trusted by the setting", Signed(b, ab), b.publicBase64},
      {"a chain of two", Signed(c, abc), c.publicBase64},
      {"a chain of two from the recorded middle key", Signed(c, abc, {b.publicBase64, 5}), c.publicBase64},
      {"the rotated-from key no longer signs", Signed(a, {7, kToday.addDays(30), {}}, {b.publicBase64, 5}), {}},
      {"the rotated-from key, carrying its old rotation", Signed(a, {7, kToday.addDays(30), {Rotation(a, b)}},
                                                                 {b.publicBase64, 5}), {}},
      {"a rotation by a key the channel does not trust", Signed(c, {5, kToday.addDays(30), {Rotation(b, c)}}), {}},
      {"a rotation whose key was swapped", Signed(c, {5, kToday.addDays(30), {forged}}), {}},
      {"a rotation after the most that count", Signed(b, crowded), {}},
      {"a rotation is not a catalogue signature",
       {Catalogue({}), Rotation(a, b).signature, a.publicBase64, {}, true, kToday}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.key.isEmpty()) {
      EXPECT_THROW(AcceptSignedCatalogue(k.in), SignatureError);
      continue;
    }
    const AcceptedCatalogue accepted = AcceptSignedCatalogue(k.in);
    EXPECT_EQ(accepted.key, k.key);
    // Rotated means that the accepted key differs from the one the channel started with: the
    // recorded key if there is one, otherwise a. With b recorded and c accepted the flag is set,
    // although the configured key is still a.
    EXPECT_EQ(accepted.rotated, k.key != (k.in.seen.key.isEmpty() ? a.publicBase64 : k.in.seen.key));
  }
}

// Through the catalogue reader: refused before any icon is fetched, the
// message naming the numbers (or the date) and the server.
TEST_F(SignatureAcceptanceTest, TheReaderRefusesAReplayOrAnExpiredListBeforeFetchingItsIcons) {
  struct Case {
    const char* name;
    SignedTerms terms;
    qint64 seen;
    const char* phrase;
    QString box;
  };
  // The reader takes no date from the test, so the valid terms are counted from the real current
  // day. The expired case uses a date long past, which can then be spelled out in the expected
  // message.
  const QDate today = QDateTime::currentDateTimeUtc().date();
  const Case cases[] = {
      {"replayed", {2, today.addDays(30), {}}, 4, "INSTALL_CATALOGUEREPLAYED", kBase + " 2 4"},
      {"expired", {5, QDate(2020, 1, 1), {}}, 4, "INSTALL_CATALOGUEEXPIRED", kBase + " 2020-01-01"},
      {"accepted", {4, today.addDays(30), {}}, 4, nullptr, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::Sandbox sandbox;
    RecordingHost host;
    // Phrases reduced to their placeholders make the message box show just the inserted values:
    // offered 2 and seen 4 give the server address followed by "2 4".
    host.phrases.table.insert("INSTALL_CATALOGUEREPLAYED", "%SERVER% %OFFERED% %SEEN%");
    host.phrases.table.insert("INSTALL_CATALOGUEEXPIRED", "%SERVER% %DATE%");
    FakeFetcher fetcher;
    const QByteArray catalogue = Catalogue(k.terms);
    fetcher.resources[kBase + "idxmodules.xml"] = catalogue;
    fetcher.resources[kBase + "idxmodules.xml.sig"] = SignDetached(a.privatePem, catalogue);
    // The icon is there to be had, so the empty download list checked below cannot be put down to
    // a missing resource.
    fetcher.resources[kBase + "agent.png"] = "icon";
    CatalogSettings settings(kBase, sandbox.file("target/"), "EN", true, a.publicBase64);
    settings.Seen.sequence = k.seen;
    ModuleCatalog reader(host, fetcher, settings);
    TModules modules;
    const bool loaded = reader.LoadModuleList(modules);
    if (!k.phrase) {
      EXPECT_TRUE(loaded);
      ASSERT_TRUE(reader.Accepted());
      EXPECT_EQ(reader.Accepted()->terms.sequence, 4);
      EXPECT_EQ(modules.size(), 1);
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(modules.isEmpty());
    EXPECT_FALSE(reader.Accepted());
    EXPECT_EQ(host.messageBoxes, QStringList{k.box});
    EXPECT_TRUE(fetcher.downloads.isEmpty()) << "an icon was fetched";
    // The catalogue and its signature, in this order, are the whole traffic of a refused run.
    EXPECT_EQ(fetcher.textRequests, QStringList({kBase + "idxmodules.xml", kBase + "idxmodules.xml.sig"}));
    ASSERT_EQ(host.LinesIn("Red").size(), 1);
    EXPECT_TRUE(host.LinesIn("Red").first().Msg.contains(kBase));
  }
}

} // namespace
} // namespace solvane
