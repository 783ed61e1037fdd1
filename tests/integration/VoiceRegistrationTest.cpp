/*
 * Checks voice registration by reading the registry back and comparing it with a table of expected
 * text. Each test first puts small placeholder files into a sandbox folder, because the presence
 * of the engine library and of each voice's data file decides what is registered. The tests vary
 * the two separately: the library governs the COM class and the vendor key, a data file governs
 * its voice's token. Keys and values are spelled out here, so a change to the registered text must
 * be made here too.
 */
#include "integration/VoiceRegistration.h"

#include "platform/Registry.h"
#include "support/PrivateHome.h"
#include "support/Sandbox.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

// The GUID must equal the one ExpectVoice looks for in a token's CLSID value, which is how a voice
// points to its engine class.
constexpr auto kEngineKey = "CLSID\\{98BAB182-19A8-40d5-9268-1F84E1B7B257}";
constexpr auto kEngineLibrary = "modules/agent/voices/common/speech/components/vautov5_sapi5.dll";
constexpr auto kVendorKey = "SOFTWARE\\Nuance\\Vocalizer for Automotive\\SAPI5";
// Ends in a backslash so that a token name can be appended directly.
constexpr auto kTokens = "SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\";

struct ExpectedVoice {
  const char* folder; // language folder below modules/agent/voices/languages/
  const char* dataFile;
  const char* token;
  const char* defaultValue;
  // Hexadecimal without a prefix, such as 409 for American English. It is both the name of a value
  // in the token key and the content of the Language attribute.
  const char* lcid;
  const char* lcidValue;
  const char* langCode;
  const char* language;
  const char* voiceModel;
  const char* voiceName;
  const char* attributeName;
};

// The order matters, since tests pick rows by index: 0 is Samantha, 1 Raquel, 2 Claire. Fields
// can't be derived from one another: the last four rows have blanks in the token, and say
// "Standard" there and in attributeName but "Premium" in lcidValue.
const ExpectedVoice kVoices[] = {
    {"enu", "synth_samantha_full_vssq5_f22.dat", "VocalizerAutoSamanthaPremiumHigh_22kHz",
     "Solvane - Nuance Samantha - EN", "409", "Vocalizer for Automotive Samantha Premium High 22kHz", "ENU",
     "American English", "full_vssq5f22", "Samantha", "Vocalizer for Automotive Samantha Premium High 22kHz"},
    {"ptb", "synth_raquel_full_vssq5_f22.dat", "VocalizerAutoRaquelPremiumHigh_22kHz", "Solvane - Nuance Raquel - PT",
     "416", "Vocalizer for Automotive Raquel Premium High 22kHz", "PTB", "Brazilian Portuguese", "full_vssq5f22",
     "Raquel", "Vocalizer for Automotive Raquel Premium High 22kHz"},
    {"dun", "synth_claire_full_vssq5_f22.dat", "VocalizerAutoClairePremiumHigh_22kHz", "Solvane - Nuance Claire - NL",
     "413", "Vocalizer for Automotive Claire Premium High 22kHz", "DUN", "Dutch", "full_vssq5f22", "Claire",
     "Vocalizer for Automotive Claire Premium High 22kHz"},
    {"frf", "synth_audrey-ml_full_vssq5_f22.dat", "Vocalizer for Automotive Audrey Standard High 22kHz",
     "Solvane - Nuance Audrey - FR", "40C", "Vocalizer for Automotive Audrey Premium High 22kHz", "FRF", "French",
     "dri40_vssq5f22", "Audrey", "Vocalizer for Automotive Audrey Standard High 22kHz"},
    {"ged", "synth_anna_full_vssq5_f22.dat", "Vocalizer for Automotive Anna Standard High 22kHz",
     "Solvane - Nuance Anna - DE", "407", "Vocalizer for Automotive Anna Premium High 22kHz", "GED", "German",
     "dri40_155mrf22", "Anna", "Vocalizer for Automotive Anna Standard High 22kHz"},
    {"iti", "synth_alice-ml_full_vssq5_f22.dat", "Vocalizer for Automotive Alice Standard High 22kHz",
     "Solvane - Nuance Alice - IT", "410", "Vocalizer for Automotive Alice Premium High 22kHz", "ITI", "Italian",
     "dri40_vssq5f22", "Alice", "Vocalizer for Automotive Alice Standard High 22kHz"},
    {"spe", "synth_monica_full_vssq5_f22.dat", "Vocalizer for Automotive Monica Standard High 22kHz",
     "Solvane - Nuance Monica - ES", "40A", "Vocalizer for Automotive Monica Premium High 22kHz", "SPE", "Spanish",
     "dri40_vssq5f22", "Monica", "Vocalizer for Automotive Monica Standard High 22kHz"},
};

// The marker keeps a missing value distinct from one that exists but is empty, and shows up in the
// failure message.
QString Read(RegistryRoot root, const QString& key, const QString& value) {
  return ReadRegistryString(root, key, value).value_or("<missing>");
}

class VoiceRegistration : public ::testing::Test {
protected:
  // A target folder with a blank in its name, as a user may choose.
  QString Target() const { return sandbox.file("my disk/solvane/"); }

  void InstallVoiceFile(const ExpectedVoice& voice) const {
    sandbox.write(QString("my disk/solvane/modules/agent/voices/languages/%1/speech/components/%2")
                      .arg(voice.folder, voice.dataFile),
                  "voice");
  }
  void InstallEngine() const { sandbox.write(QString("my disk/solvane/") + kEngineLibrary, "dll"); }

  static void ExpectVoice(const ExpectedVoice& voice) {
    SCOPED_TRACE(voice.voiceName);
    const QString token = QString(kTokens) + voice.token;
    const auto lm = RegistryRoot::LocalMachine;
    EXPECT_EQ(Read(lm, token, ""), voice.defaultValue);
    EXPECT_EQ(Read(lm, token, voice.lcid), voice.lcidValue);
    EXPECT_EQ(Read(lm, token, "CLSID"), "{98BAB182-19A8-40d5-9268-1F84E1B7B257}");
    EXPECT_EQ(Read(lm, token, "LangCode"), voice.langCode);
    EXPECT_EQ(Read(lm, token, "Language"), voice.language);
    EXPECT_EQ(Read(lm, token, "VoiceModel"), voice.voiceModel);
    EXPECT_EQ(Read(lm, token, "VoiceName"), voice.voiceName);
    EXPECT_EQ(Read(lm, token, "Frequency"), "22");
    // Compares two booleans, so it fails both when Claire lacks an Encoding and when another voice
    // has one. The content is checked in the first test.
    EXPECT_EQ(ReadRegistryString(lm, token, "Encoding").has_value(), QString(voice.voiceName) == "Claire");
    const QString attributes = token + "\\attributes";
    EXPECT_EQ(Read(lm, attributes, "Name"), voice.attributeName);
    // The attribute holds the locale number, whereas Language in the token key holds the
    // language's name.
    EXPECT_EQ(Read(lm, attributes, "Language"), voice.lcid);
    EXPECT_EQ(Read(lm, attributes, "Gender"), "Female");
    EXPECT_EQ(Read(lm, attributes, "Vendor"), "Nuance Communications, Inc");
    EXPECT_EQ(Read(lm, attributes, "Age"), "Adult");
  }

  test::Sandbox sandbox;
  test::ScopedHome home;
};

TEST_F(VoiceRegistration, WritesTheEngineAndEveryInstalledVoiceLetterForLetter) {
  InstallEngine();
  for (const ExpectedVoice& voice : kVoices) InstallVoiceFile(voice);

  EXPECT_TRUE(RegisterVoices(Target()));

  const auto cr = RegistryRoot::ClassesRoot;
  EXPECT_EQ(Read(cr, kEngineKey, ""), "VFA SAPI5 Class");
  EXPECT_EQ(Read(cr, QString(kEngineKey) + "\\TypeLib", ""), "{397EFF9A-AAFB-45e4-97AE-0577BBA7C236}");
  // The path is expected exactly as joined, without quotes despite the blank in the target folder
  // and with its forward slashes kept.
  EXPECT_EQ(Read(cr, QString(kEngineKey) + "\\InprocServer32", ""), Target() + kEngineLibrary);
  EXPECT_EQ(Read(cr, QString(kEngineKey) + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(Read(RegistryRoot::LocalMachine, kVendorKey, "Vocalizer for Automotive"),
            Target() + "modules/agent/voices/");
  // Row 2 is Claire, the one voice with an Encoding value.
  EXPECT_EQ(Read(RegistryRoot::LocalMachine, QString(kTokens) + kVoices[2].token, "Encoding"), "vssq5f22");
  for (const ExpectedVoice& voice : kVoices) ExpectVoice(voice);

  // A second run overwrites the same values and still succeeds.
  EXPECT_TRUE(RegisterVoices(Target()));
  ExpectVoice(kVoices[0]);
}

// The removal takes the values the registration wrote and the keys that end
// up empty; another program's values in the same keys, a value it changed
// and the keys above stay.
TEST_F(VoiceRegistration, UnregisteringTakesOnlyWhatTheRegistrationWrote) {
  InstallEngine();
  InstallVoiceFile(kVoices[0]);
  RegisterVoices(Target());
  const auto lm = RegistryRoot::LocalMachine;
  const QString samantha = QString(kTokens) + kVoices[0].token;
  // Three foreign traces: a value in a shared key, a key beside the voice's own, and a registered
  // value altered from 22 to 44.
  WriteRegistryString(lm, kVendorKey, "Other engine", "/opt/other/");
  WriteRegistryString(lm, QString(kTokens) + "SomeoneElsesVoice", "", "another voice");
  WriteRegistryString(lm, samantha, "Frequency", "44");

  // The result is empty even though the altered Frequency stays behind, so a value kept on purpose
  // is not reported.
  EXPECT_TRUE(UnregisterVoices(Target()).isEmpty());

  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::ClassesRoot, kEngineKey));
  EXPECT_FALSE(ReadRegistryString(lm, kVendorKey, "Vocalizer for Automotive").has_value());
  EXPECT_EQ(Read(lm, kVendorKey, "Other engine"), "/opt/other/");
  EXPECT_EQ(Read(lm, QString(kTokens) + "SomeoneElsesVoice", ""), "another voice");
  EXPECT_EQ(Read(lm, samantha, "Frequency"), "44");
  EXPECT_FALSE(ReadRegistryString(lm, samantha, "VoiceName").has_value());
  EXPECT_FALSE(RegistryKeyExists(lm, samantha + "\\attributes"));
  EXPECT_TRUE(RegistryKeyExists(lm, kTokens));

  // The value another program changed keeps its key; once it goes, the key goes too.
  WriteRegistryString(lm, samantha, "Frequency", "22");
  // Frequency holds the registered 22 again, so this pass removes it, although the voice's other
  // values went in the first pass.
  UnregisterVoices(Target());
  EXPECT_FALSE(RegistryKeyExists(lm, samantha));
}

TEST_F(VoiceRegistration, OnlyTheVoicesWhoseDataFileExists) {
  InstallEngine();
  InstallVoiceFile(kVoices[0]); // enu
  InstallVoiceFile(kVoices[1]); // ptb

  RegisterVoices(Target());

  EXPECT_TRUE(RegistryKeyExists(RegistryRoot::ClassesRoot, kEngineKey));
  ExpectVoice(kVoices[0]);
  ExpectVoice(kVoices[1]);
  // Starts after the two installed rows; the bound 7 is the length of kVoices and must grow with
  // it, or added rows go unchecked here.
  for (int i = 2; i < 7; ++i)
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::LocalMachine, QString(kTokens) + kVoices[i].token))
        << kVoices[i].voiceName;
}

// A voice's token does not wait for the engine: it is written in full while both engine keys stay
// absent.
TEST_F(VoiceRegistration, AVoiceWithoutTheEngineLibraryLeavesTheClassesRootAlone) {
  InstallVoiceFile(kVoices[0]);

  RegisterVoices(Target());

  ExpectVoice(kVoices[0]);
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::ClassesRoot, kEngineKey));
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::LocalMachine, kVendorKey));
}

// Looks at the topmost keys, so even an empty parent key left behind would fail. The vendor key
// and the tokens lie under SOFTWARE, the engine class under CLSID.
TEST_F(VoiceRegistration, NothingInstalledWritesNothing) {
  RegisterVoices(Target());
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::LocalMachine, "SOFTWARE"));
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::ClassesRoot, "CLSID"));
}

} // namespace
} // namespace solvane
