/*
 * Turns the speech engine and a fixed table of voices into lists of registry values, then writes
 * those lists or takes them back. EngineClassWrites and VoiceTokenWrites build the lists without
 * touching the registry; RegisterVoices writes those whose file is present, while UnregisterVoices
 * rebuilds them all and compares each value with the registry before deleting it. Both directions
 * share the builders, so a text edited there changes what is written and also what removal
 * recognises as its own.
 */
#include "integration/VoiceRegistration.h"

#include "platform/Registry.h"

#include <QFileInfo>

namespace solvane {
namespace {

// Each voice token's "CLSID" value holds this text and kEngineClassKey repeats it in its path; the
// two must stay equal, or the tokens would name a class that is not registered here.
constexpr auto kEngineClass = "{98BAB182-19A8-40d5-9268-1F84E1B7B257}";
constexpr auto kEngineClassKey = "CLSID\\{98BAB182-19A8-40d5-9268-1F84E1B7B257}";
// This path and the folders below are appended to TargetDir as they stand, so TargetDir must end
// with a separator: "C:/App" would give "C:/Appmodules/agent/...".
constexpr auto kEngineLibrary = "modules/agent/voices/common/speech/components/vautov5_sapi5.dll";
constexpr auto kVoicesFolder = "modules/agent/voices/";
constexpr auto kLanguagesFolder = "modules/agent/voices/languages/";
constexpr auto kEngineFolderKey = "SOFTWARE\\Nuance\\Vocalizer for Automotive\\SAPI5";
constexpr auto kTokensKey = "SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\";

// Holds what differs between voices; texts common to them, such as "Frequency", "Gender" and
// "Vendor", stand in VoiceTokenWrites.
struct Voice {
  const char* dataFile;      // below kLanguagesFolder
  const char* tokenKey;      // below kTokensKey
  const char* description;   // the token's default value
  // Used twice: as the name of the value holding lcidText on the token key, and as the data of
  // "Language" below "attributes".
  const char* lcid;          // hexadecimal language identifier
  const char* lcidText;      // the value named by the language identifier
  const char* langCode;
  const char* language;
  const char* voiceModel;
  const char* voiceName;
  const char* attributeName; // "Name" below "attributes"
  const char* encoding;      // "Encoding" on the token key, or nullptr
};

// The voices in the order they are handled. Voices 4 to 7 say "Standard" in
// the token key and the attribute name but "Premium" in the LCID value; the
// speech clients look them up by those exact texts.
constexpr Voice kVoices[] = {
    {"enu/speech/components/synth_samantha_full_vssq5_f22.dat", "VocalizerAutoSamanthaPremiumHigh_22kHz",
     "Solvane - Nuance Samantha - EN", "409", "Vocalizer for Automotive Samantha Premium High 22kHz", "ENU",
     "American English", "full_vssq5f22", "Samantha", "Vocalizer for Automotive Samantha Premium High 22kHz", nullptr},
    {"ptb/speech/components/synth_raquel_full_vssq5_f22.dat", "VocalizerAutoRaquelPremiumHigh_22kHz",
     "Solvane - Nuance Raquel - PT", "416", "Vocalizer for Automotive Raquel Premium High 22kHz", "PTB",
     "Brazilian Portuguese", "full_vssq5f22", "Raquel", "Vocalizer for Automotive Raquel Premium High 22kHz", nullptr},
    {"dun/speech/components/synth_claire_full_vssq5_f22.dat", "VocalizerAutoClairePremiumHigh_22kHz",
     "Solvane - Nuance Claire - NL", "413", "Vocalizer for Automotive Claire Premium High 22kHz", "DUN", "Dutch",
     "full_vssq5f22", "Claire", "Vocalizer for Automotive Claire Premium High 22kHz", "vssq5f22"},
    {"frf/speech/components/synth_audrey-ml_full_vssq5_f22.dat", "Vocalizer for Automotive Audrey Standard High 22kHz",
     "Solvane - Nuance Audrey - FR", "40C", "Vocalizer for Automotive Audrey Premium High 22kHz", "FRF", "French",
     "dri40_vssq5f22", "Audrey", "Vocalizer for Automotive Audrey Standard High 22kHz", nullptr},
    {"ged/speech/components/synth_anna_full_vssq5_f22.dat", "Vocalizer for Automotive Anna Standard High 22kHz",
     "Solvane - Nuance Anna - DE", "407", "Vocalizer for Automotive Anna Premium High 22kHz", "GED", "German",
     "dri40_155mrf22", "Anna", "Vocalizer for Automotive Anna Standard High 22kHz", nullptr},
    {"iti/speech/components/synth_alice-ml_full_vssq5_f22.dat", "Vocalizer for Automotive Alice Standard High 22kHz",
     "Solvane - Nuance Alice - IT", "410", "Vocalizer for Automotive Alice Premium High 22kHz", "ITI", "Italian",
     "dri40_vssq5f22", "Alice", "Vocalizer for Automotive Alice Standard High 22kHz", nullptr},
    {"spe/speech/components/synth_monica_full_vssq5_f22.dat", "Vocalizer for Automotive Monica Standard High 22kHz",
     "Solvane - Nuance Monica - ES", "40A", "Vocalizer for Automotive Monica Premium High 22kHz", "SPE", "Spanish",
     "dri40_vssq5f22", "Monica", "Vocalizer for Automotive Monica Standard High 22kHz", nullptr},
};

bool FileExists(const QString& path) { return QFileInfo(path).isFile(); }

// One value RegisterVoices writes.
struct RegistryWrite {
  RegistryRoot root;
  QString key;
  // Empty for the key's default value.
  QString name;
  QString value;
};

// The class key comes before its subkeys, because UnregisterVoices walks the list backwards and
// has to clear InprocServer32 and TypeLib first. The library path and the voices folder contain
// TargetDir, so removal with a different TargetDir finds other text there and leaves those two
// values alone.
QList<RegistryWrite> EngineClassWrites(const QString& TargetDir) {
  const QString classKey = kEngineClassKey;
  const QString server = classKey + "\\InprocServer32";
  return {
      {RegistryRoot::ClassesRoot, classKey, "", "VFA SAPI5 Class"},
      {RegistryRoot::ClassesRoot, classKey + "\\TypeLib", "", "{397EFF9A-AAFB-45e4-97AE-0577BBA7C236}"},
      {RegistryRoot::ClassesRoot, server, "", TargetDir + kEngineLibrary},
      {RegistryRoot::ClassesRoot, server, "ThreadingModel", "Both"},
      {RegistryRoot::LocalMachine, kEngineFolderKey, "Vocalizer for Automotive", TargetDir + kVoicesFolder},
  };
}

// Gives 13 values for a voice without an encoding, 8 on the token key and 5 below "attributes",
// and 14 for Claire. The token key's own come first, so that the backward walk in UnregisterVoices
// reaches "attributes" before the key above it.
QList<RegistryWrite> VoiceTokenWrites(const Voice& voice) {
  const QString token = QString(kTokensKey) + voice.tokenKey;
  const QString attributes = token + "\\attributes";
  QList<RegistryWrite> writes{
      {RegistryRoot::LocalMachine, token, "", voice.description},
      {RegistryRoot::LocalMachine, token, voice.lcid, voice.lcidText},
      {RegistryRoot::LocalMachine, token, "CLSID", kEngineClass},
      {RegistryRoot::LocalMachine, token, "LangCode", voice.langCode},
      {RegistryRoot::LocalMachine, token, "Language", voice.language},
      {RegistryRoot::LocalMachine, token, "VoiceModel", voice.voiceModel},
      {RegistryRoot::LocalMachine, token, "VoiceName", voice.voiceName},
      {RegistryRoot::LocalMachine, token, "Frequency", "22"},
  };
  if (voice.encoding != nullptr) writes.append({RegistryRoot::LocalMachine, token, "Encoding", voice.encoding});
  writes += QList<RegistryWrite>{
      {RegistryRoot::LocalMachine, attributes, "Name", voice.attributeName},
      {RegistryRoot::LocalMachine, attributes, "Language", voice.lcid},
      {RegistryRoot::LocalMachine, attributes, "Gender", "Female"},
      {RegistryRoot::LocalMachine, attributes, "Vendor", "Nuance Communications, Inc"},
      {RegistryRoot::LocalMachine, attributes, "Age", "Adult"},
  };
  return writes;
}

void Write(const QList<RegistryWrite>& writes) {
  for (const RegistryWrite& write : writes) WriteRegistryString(write.root, write.key, write.name, write.value);
}

} // namespace

bool RegisterVoices(const QString& TargetDir) {
  // The engine library and each voice's data file are checked separately, so a missing voice file
  // skips that token and leaves the others unaffected.
  if (FileExists(TargetDir + kEngineLibrary)) Write(EngineClassWrites(TargetDir));
  for (const Voice& voice : kVoices)
    if (FileExists(TargetDir + kLanguagesFolder + voice.dataFile)) Write(VoiceTokenWrites(voice));
  return true;
}

QStringList UnregisterVoices(const QString& TargetDir) {
  // The data files are not consulted, so removal also works once they are gone. The list is the
  // full one: 5 engine values, 6 voices with 13 each and Claire's 14, 97 in all.
  QList<RegistryWrite> writes = EngineClassWrites(TargetDir);
  for (const Voice& voice : kVoices) writes += VoiceTokenWrites(voice);
  QStringList left;
  for (const RegistryWrite& write : writes) {
    // A value that says something else now is another program's.
    if (ReadRegistryString(write.root, write.key, write.name) != write.value) continue;
    // A failed deletion does not stop the loop, and a key with several such values is listed once.
    if (!DeleteRegistryValue(write.root, write.key, write.name) && !left.contains(write.key)) left << write.key;
  }
  // Each key written goes once it is empty, the deeper ones first; keys
  // above them (Tokens, Speech, ...) are not the installation's own.
  for (auto it = writes.crbegin(); it != writes.crend(); ++it) DeleteRegistryKeyIfEmpty(it->root, it->key);
  return left;
}

} // namespace solvane
