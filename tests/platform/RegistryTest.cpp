/*
 * Exercises the registry emulation, which keeps keys and values in INI files below one folder. A
 * fixture points the SOLVANE_REGISTRY_DIR variable at a path in a sandbox, so the tests work on a
 * store that starts out absent. Most steps go through the free functions, which take a root, a key
 * path and a value name per call; a RegistryKey object is used where opening, creating or closing
 * a key is itself the point. State passes from write to read through the files, so the order of
 * the calls within a test matters.
 */
#include "platform/Registry.h"

#include "support/EnvOverride.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace solvane {
namespace {

using test::EnvOverride;
using test::Sandbox;

// The members depend on their order of declaration: the folder path is built from the sandbox, and
// the override is built from the folder path. Moving one above its source would read an object
// that is not constructed yet.
class RegistryTest : public ::testing::Test {
protected:
  Sandbox box;
  // This is just a path. No test step creates the folder beforehand, which lets a test tell
  // whether the store itself did.
  QString folder = box.file("registry");
  EnvOverride registryDir{"SOLVANE_REGISTRY_DIR", QFile::encodeName(folder)};
};

TEST_F(RegistryTest, FolderComesFromTheEnvironmentOrTheConfigFolder) {
  // The variable was set without a trailing slash and the result must carry one, because callers
  // append file names directly to it.
  EXPECT_EQ(RegistryFolder(), folder + "/");
  EnvOverride config("XDG_CONFIG_HOME", QFile::encodeName(box.file("config")));
  // With an empty override the lookup falls back to the configuration folder, here the sandbox's
  // "config" with "solvane/registry/" appended.
  EnvOverride unset("SOLVANE_REGISTRY_DIR", QByteArray());
  EXPECT_EQ(RegistryFolder(), box.file("config/solvane/registry/"));
}

TEST_F(RegistryTest, StringValuesRoundTrip) {
  // The values are picked for what an INI file gives a meaning to: a comma separates list items, a
  // semicolon starts a comment, outer spaces get trimmed and "@Variant(" introduces a serialized
  // QVariant in QSettings. The names do the same for separators, for the "General" section and for
  // the empty name, which stands for a key's default value.
  const struct {
    const char* name;
    QString valueName;
    QString value;
  } cases[] = {
      {"plain", "Path", "/opt/solvane/"},
      {"default value", "", "VFA SAPI5 Class"},
      {"empty value", "Empty", ""},
      {"commas", "List", "a, b, c"},
      {"quotes", "Quoted", "say \"hi\""},
      {"semicolon and hash", "Comment", "; not # a comment"},
      {"line breaks", "Lines", "one\ntwo\r\nthree"},
      {"outer spaces", "Spaces", "  padded  "},
      {"variant lookalike", "Variant", "@Variant(\\0\\0\\0\\x7f)"},
      {"backslashes", "Backslash", "D:\\solvane\\modules\\"},
      {"non-ascii", QString::fromUtf8("Näme"), QString::fromUtf8("ümlaut € 日本")},
      {"separator characters in the name", "a/b\\c=d%e", "odd name"},
      {"INI section name", "General", "g"},
      {"LCID name", "416", "Vocalizer for Automotive Raquel Premium High 22kHz"},
  };
  const QString key = "\\SOFTWARE\\Solvane";
  // The whole table is written before anything is read back, so two names that ended up in the
  // same entry would show as a wrong value for the earlier one.
  for (const auto& c : cases) WriteRegistryString(RegistryRoot::CurrentUser, key, c.valueName, c.value);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, key, c.valueName), std::optional<QString>(c.value));
  }
  // The root's name becomes the file's name, so the values of CurrentUser land together in one INI
  // file.
  EXPECT_TRUE(QFileInfo::exists(folder + "/HKEY_CURRENT_USER.ini"));
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCaseAndExtraBackslashes) {
  WriteRegistryString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane", "Path", "/opt/solvane/");
  // The spellings differ from the written one in letter case, in a missing leading backslash with
  // an extra one at the end, and in doubled backslashes. They must all lead to the same key.
  for (const char* key : {"\\software\\SOLVANE", "SOFTWARE\\Solvane\\", "\\\\Software\\\\solvane"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, key, "PATH"), std::optional<QString>("/opt/solvane/"));
  }
  // Writing under another spelling has to replace the value. If it added a second entry, the read
  // below could still find "/opt/solvane/".
  WriteRegistryString(RegistryRoot::CurrentUser, "\\software\\solvane", "path", "/srv/solvane/");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane", "Path"),
            std::optional<QString>("/srv/solvane/"));
}

TEST_F(RegistryTest, MissingKeysAndValuesReadAsNothingAndCreateNothing) {
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane"));
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane", "Path"), std::nullopt);
  RegistryKey key(RegistryRoot::CurrentUser);
  EXPECT_FALSE(key.OpenKey("\\SOFTWARE\\Solvane", false));
  // This check has to come before the first write below, since that write creates the folder.
  EXPECT_FALSE(QFileInfo::exists(folder)) << "reading created the store";

  // Now the key exists but lacks the wanted value, a different path through the lookup than a
  // missing key. The missing subkey shows that an existing parent is not enough.
  WriteRegistryString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane", "Other", "x");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane", "Path"), std::nullopt);
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane\\Sub"));
}

TEST_F(RegistryTest, CreatingAKeyCreatesItsParentsEvenWithoutValues) {
  RegistryKey key(RegistryRoot::LocalMachine);
  // The second argument asks for creation. No value is written afterwards, so the key and its
  // parents must be recorded in the store by the opening alone.
  ASSERT_TRUE(key.OpenKey("\\SOFTWARE\\Nuance\\Vocalizer for Automotive\\SAPI5", true));
  key.CloseKey();
  EXPECT_FALSE(key.IsOpen());
  for (const char* path : {"\\SOFTWARE", "\\SOFTWARE\\Nuance", "\\SOFTWARE\\Nuance\\Vocalizer for Automotive",
                           "\\SOFTWARE\\Nuance\\Vocalizer for Automotive\\SAPI5"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(RegistryKeyExists(RegistryRoot::LocalMachine, path));
  }
  // The same object can be opened again after CloseKey, here on a parent that was created
  // implicitly. Its default value was not set and must read as nothing, not as an empty string.
  EXPECT_TRUE(key.OpenKey("\\SOFTWARE\\Nuance", false));
  EXPECT_EQ(key.ReadString(""), std::nullopt);
}

TEST_F(RegistryTest, RootsAndSlashNamedKeysStaySeparate) {
  WriteRegistryString(RegistryRoot::ClassesRoot, "CLSID\\{98BAB182}\\InprocServer32", "", "lib.so");
  // A forward slash is an ordinary character in a key name. The path has two parts, "K" and "a/b",
  // and must not be found as the three parts "K", "a" and "b".
  WriteRegistryString(RegistryRoot::ClassesRoot, "\\K\\a/b", "v", "slash");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "CLSID\\{98BAB182}\\InprocServer32", ""), std::nullopt);
  EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, "CLSID\\{98BAB182}\\InprocServer32", ""), std::nullopt);
  EXPECT_EQ(ReadRegistryString(RegistryRoot::ClassesRoot, "CLSID\\{98BAB182}\\InprocServer32", ""),
            std::optional<QString>("lib.so"));
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::ClassesRoot, "\\K\\a\\b"));
  EXPECT_EQ(ReadRegistryString(RegistryRoot::ClassesRoot, "\\K\\a/b", "v"), std::optional<QString>("slash"));
}

// Both are called "Sub" below the same key, so a store that used one name space for values and
// subkeys would let one overwrite the other or delete both together.
TEST_F(RegistryTest, AValueAndASubkeyOfTheSameNameAreIndependent) {
  WriteRegistryString(RegistryRoot::CurrentUser, "\\K", "Sub", "value");
  WriteRegistryString(RegistryRoot::CurrentUser, "\\K\\Sub", "", "default of subkey");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "\\K", "Sub"), std::optional<QString>("value"));

  EXPECT_TRUE(DeleteRegistryKey(RegistryRoot::CurrentUser, "\\K\\Sub"));
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "\\K\\Sub"));
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "\\K", "Sub"), std::optional<QString>("value"));

  RegistryKey key(RegistryRoot::CurrentUser);
  ASSERT_TRUE(key.OpenKey("\\K", false));
  // This takes the last value, and the subkey is already gone. The key must outlive its contents
  // until it is deleted itself.
  EXPECT_TRUE(key.DeleteValue("Sub"));
  EXPECT_FALSE(key.ValueExists("Sub"));
  EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, "\\K"));
}

TEST_F(RegistryTest, DeletingAKeyRemovesEverythingBelowIt) {
  WriteRegistryString(RegistryRoot::LocalMachine, "\\SOFTWARE\\Voices\\Tokens\\A", "", "a");
  WriteRegistryString(RegistryRoot::LocalMachine, "\\SOFTWARE\\Voices\\Tokens\\A\\Attributes", "Gender", "Female");
  WriteRegistryString(RegistryRoot::LocalMachine, "\\SOFTWARE\\Voices", "Keep", "k");
  // A sibling whose name begins with "Voices" must not be taken for something below that key, as a
  // plain comparison of path beginnings would do.
  WriteRegistryString(RegistryRoot::LocalMachine, "\\SOFTWARE\\VoicesOther", "Keep", "k");

  // The path is given in lower case, so the deletion has to match names in the same way as reading
  // does.
  EXPECT_TRUE(DeleteRegistryKey(RegistryRoot::LocalMachine, "\\software\\voices\\tokens"));
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::LocalMachine, "\\SOFTWARE\\Voices\\Tokens"));
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::LocalMachine, "\\SOFTWARE\\Voices\\Tokens\\A\\Attributes"));
  EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, "\\SOFTWARE\\Voices", "Keep"), std::optional<QString>("k"));
  EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, "\\SOFTWARE\\VoicesOther", "Keep"),
            std::optional<QString>("k"));

  // Nothing is left to delete, which returns false instead of raising an error. An empty path is
  // refused too, so a root cannot be wiped by it, and the last call fails because SOFTWARE was
  // written below another root.
  EXPECT_FALSE(DeleteRegistryKey(RegistryRoot::LocalMachine, "\\SOFTWARE\\Voices\\Tokens"));
  EXPECT_FALSE(DeleteRegistryKey(RegistryRoot::LocalMachine, ""));
  EXPECT_FALSE(DeleteRegistryKey(RegistryRoot::ClassesRoot, "\\SOFTWARE"));
}

TEST_F(RegistryTest, AStoreThatCannotBeCreatedSkipsWritesSilently) {
  // A plain file stands where a parent folder would be needed, so creating the folder fails
  // whatever rights the user has, even for root.
  const QString blocker = box.write("blocker", "a file where the registry folder should be");
  EnvOverride blocked("SOLVANE_REGISTRY_DIR", QFile::encodeName(blocker + "/registry"));
  EXPECT_NO_THROW(WriteRegistryString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane", "Path", "x"));
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "\\SOFTWARE\\Solvane"));

  RegistryKey key(RegistryRoot::CurrentUser);
  // The object reports a failed opening by its result, and a later WriteString on it throws. The
  // free function above swallows the same condition, so callers who must know whether a value was
  // stored need the object.
  EXPECT_FALSE(key.OpenKey("\\SOFTWARE\\Solvane", true));
  EXPECT_THROW(key.WriteString("Path", "x"), RegistryError);
  EXPECT_FALSE(key.DeleteValue("Path"));
}

TEST_F(RegistryTest, AReadOnlyStoreSkipsWritesToExistingKeys) {
  WriteRegistryString(RegistryRoot::LocalMachine, "\\SOFTWARE\\Solvane", "Path", "old");
  const QString file = folder + "/HKEY_LOCAL_MACHINE.ini";
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner));
  // Root may open the file despite its permission bits, which would let the write through and make
  // the expectations below wrong. The probe tests the actual ability and not the user id.
  if (QFile probe(file); probe.open(QIODevice::ReadWrite)) GTEST_SKIP() << "this user may write any file (root)";
  EXPECT_NO_THROW(WriteRegistryString(RegistryRoot::LocalMachine, "\\SOFTWARE\\Solvane", "Path", "new"));
  EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, "\\SOFTWARE\\Solvane", "Path"), std::optional<QString>("old"));
}

} // namespace
} // namespace solvane
