/*
 * Feeds small XML catalogues to ModuleCatalog and checks the modules it keeps and what it logs,
 * shows and reports on failure. ModuleXml and Catalog build the text; Load serves it under the
 * catalogue's address and has it read into the fixture's module list. The reader works with values
 * that carry over from one MODULE to the next, so the content and order of earlier elements affect
 * later ones. Tests that load more than once clear or refill the module list first.
 */
#include "catalog/ModuleCatalog.h"

#include "CatalogFakes.h"
#include "support/QStringPrinter.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

using test::FakeFetcher;
using test::LogLine;
using test::RecordingHost;

const QString kBase = QStringLiteral("http://server.test/release/install/");

// One MODULE element; an empty argument leaves its element out.
struct ModuleXml {
  // The defaults describe a module that is kept and selected when the language is EN, so a test
  // names only what it varies. Callers use designated initializers, which must follow the
  // declaration order, so moving a field breaks them. The name has no default and is left out when
  // not given.
  QString name, group = "Tools", languages = "EN,PT", installation = "TRUE", selected = "TRUE", size = "100",
                captions = "<EN>Caption</EN>";

  // The captions are inserted as raw markup, so they bring their own language elements. The size
  // is always written for EN, so a catalogue for another language has to be spelled out by hand.
  QByteArray bytes() const {
    QString xml = QStringLiteral("<MODULE>");
    const auto add = [&xml](const char* tag, const QString& value) {
      // The test is for null, so QString() drops the element while "" would write an empty one.
      // Passing both values to one arg call fills the places in a single pass, so a percent sign
      // in a value is not taken for a placeholder.
      if (!value.isNull()) xml += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), value);
    };
    add("NAME", name);
    add("GROUP", group);
    add("LANGUAGES", languages);
    add("INSTALLATION", installation);
    add("SELECTED", selected);
    add("WIN32_EN_SIZE", size);
    add("CAPTIONS", captions);
    return (xml + QStringLiteral("</MODULE>\r\n")).toUtf8();
  }
};

QByteArray Catalog(std::initializer_list<QByteArray> modules) {
  QByteArray xml = "<IDXMODULES>\r\n";
  for (const QByteArray& m : modules) xml += m;
  return xml + "</IDXMODULES>\r\n";
}

class ModuleCatalogTest : public ::testing::Test {
protected:
  CatalogSettings Settings(bool online = true) const {
    return {online ? kBase : sandbox.file("media/"), sandbox.file("target/"), "EN", online};
  }

  // Always loads online and replaces the catalogue served before. The result is that of
  // LoadModuleList, which is true even when no module is kept.
  bool Load(const QByteArray& catalogue, const QString& language = "EN") {
    fetcher.resources[kBase + "idxmodules.xml"] = catalogue;
    CatalogSettings settings = Settings();
    settings.Language = language;
    return ModuleCatalog(host, fetcher, settings).LoadModuleList(modules);
  }

  QStringList Names() const {
    QStringList names;
    for (const TModule& m : modules) names.append(m.name);
    return names;
  }

  test::Sandbox sandbox;
  RecordingHost host;
  FakeFetcher fetcher;
  TModules modules;
};

TEST_F(ModuleCatalogTest, KeepsModulesOfTheLanguageInCatalogueOrder) {
  ASSERT_TRUE(Load(Catalog({ModuleXml{.name = "one", .languages = "EN,PT"}.bytes(),
                              ModuleXml{.name = "two", .languages = "PT"}.bytes(),
                              ModuleXml{.name = "three", .languages = "EN"}.bytes()})));
  EXPECT_EQ(Names(), QStringList({"one", "three"}));

  // The language test is a case-sensitive substring test.
  modules.clear();
  // Looking for EN, the text "en" does not match, but "xENx" does, although it names no language
  // as a separate item.
  ASSERT_TRUE(Load(Catalog({ModuleXml{.name = "lower", .languages = "en"}.bytes(),
                              ModuleXml{.name = "glued", .languages = "xENx"}.bytes()})));
  EXPECT_EQ(Names(), QStringList({"glued"}));
}

// Both flags are compared with TRUE ignoring case but without trimming spaces. A failed
// INSTALLATION test drops the module, whereas a failed SELECTED test keeps it unselected: " TRUE"
// loses the module, "TRUE " only its selection.
TEST_F(ModuleCatalogTest, InstallationAndSelectedFlags) {
  struct Case {
    const char* installation;
    const char* selected;
    bool kept;
    bool isSelected;
  };
  const Case cases[] = {
      {"TRUE", "TRUE", true, true},   {"True", "true", true, true},   {"true", "yes", true, false},
      {"TRUE", "FALSE", true, false}, {"false", "TRUE", false, false}, {"FALSE", "TRUE", false, false},
      {" TRUE", "TRUE", false, false}, {"TRUE", "TRUE ", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.installation) + " / " + c.selected);
    modules.clear();
    ASSERT_TRUE(Load(Catalog({ModuleXml{.name = "m", .installation = c.installation, .selected = c.selected}.bytes()})));
    ASSERT_EQ(modules.size(), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(modules[0].selected, c.isSelected);
    }
  }
}

// Opening tags are recognised in any mix of case. Only the name is lower-cased and the group
// upper-cased; spaces, the &amp; entity and the markup inside info come through untouched. The
// size, caption and info are those for EN, wherever they stand among the other languages.
TEST_F(ModuleCatalogTest, ConvertsNameAndGroupAndKeepsTheRestAsWritten) {
  const QByteArray xml =
      "<idxmodules><Module><name>Agent</name><Group>avatars</Group><languages> EN;PT </languages>"
      "<dependences>kernel, Voices</dependences><platforms>Win32 &amp; Win64</platforms>"
      "<installation>true</installation><selected>TRUE</selected><win32_en_size>5000000000</win32_en_size>"
      "<WIN32_PT_SIZE>7</WIN32_PT_SIZE><captions><PT>Agente</PT><en>My Agent</en></captions>"
      "<info><EN>Text with <b>bold</b></EN><PT>Texto</PT></info></Module></idxmodules>";
  ASSERT_TRUE(Load(xml));
  ASSERT_EQ(modules.size(), 1);
  const TModule& m = modules[0];
  EXPECT_EQ(m.name, "agent");
  EXPECT_EQ(m.group, "AVATARS");
  EXPECT_EQ(m.languages, " EN;PT ");
  EXPECT_EQ(m.dependences, "kernel, Voices");
  EXPECT_EQ(m.platforms, "Win32 &amp; Win64");
  EXPECT_EQ(m.Size, 5000000000LL); // above 4 GiB
  EXPECT_EQ(m.Caption, "My Agent");
  EXPECT_EQ(m.info, "Text with <b>bold</b>");
  EXPECT_TRUE(m.selected);
  EXPECT_EQ(ModuleFolder(m), "modules/agent/characters/agent/");
}

// The rule compares name and group exactly, so SDK is an ordinary module and "avatars" is no
// character group. It relies on the case conversion done while the catalogue is read.
TEST_F(ModuleCatalogTest, ModuleFolderRule) {
  struct Case {
    const char* name;
    const char* group;
    const char* folder;
  };
  const Case cases[] = {
      {"sdk", "AVATARS", "sdk/"},
      {"robo", "AVATARS", "modules/agent/characters/robo/"},
      {"robo", "avatars", "modules/robo/"}, // exact comparison on the converted group
      {"voices", "TOOLS", "modules/voices/"},
      {"SDK", "", "modules/SDK/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ModuleFolder(c.name, c.group), c.folder);
  }
}

TEST_F(ModuleCatalogTest, WorkingValuesCarryOverToTheNextModule) {
  // The second module names only itself; it inherits group, languages,
  // flags, size and caption from the first.
  const QByteArray xml = Catalog({ModuleXml{.name = "first", .size = "123", .captions = "<EN>Shared</EN>"}.bytes(),
                                    "<MODULE><NAME>second</NAME></MODULE>"});
  // If the values were reset for each module, the second one would have neither a language to
  // match nor a size to convert, and could not be kept.
  ASSERT_TRUE(Load(xml));
  ASSERT_EQ(modules.size(), 2);
  EXPECT_EQ(modules[1].name, "second");
  EXPECT_EQ(modules[1].group, "TOOLS");
  EXPECT_EQ(modules[1].Size, 123);
  EXPECT_EQ(modules[1].Caption, "Shared");
  EXPECT_TRUE(modules[1].selected);
}

// The third module has no EN caption and shows Two, the most recent match, and not One, the first.
TEST_F(ModuleCatalogTest, CaptionForTheLanguageWhateverTheOrderOrKeepsThePrevious) {
  const QByteArray xml =
      Catalog({ModuleXml{.name = "a", .captions = "<PT>Um</PT><EN>One</EN>"}.bytes(),
                 ModuleXml{.name = "b", .captions = "<EN>Two</EN><PT>Dois</PT>"}.bytes(),
                 ModuleXml{.name = "c", .captions = "<PT>Tres</PT><ES>Tres</ES>"}.bytes()});
  ASSERT_TRUE(Load(xml));
  ASSERT_EQ(modules.size(), 3);
  EXPECT_EQ(modules[0].Caption, "One");
  EXPECT_EQ(modules[1].Caption, "Two");
  EXPECT_EQ(modules[2].Caption, "Two");
}

TEST_F(ModuleCatalogTest, ClosingTagMustBeSpelledLikeTheOpeningTag) {
  const QByteArray xml = "<MODULE><NAME>sdk</name><LANGUAGES>EN</LANGUAGES><INSTALLATION>TRUE</INSTALLATION>"
                         "<WIN32_EN_SIZE>1</WIN32_EN_SIZE></module>";
  // The name's content ends only at </NAME>, so </name> leaves it empty instead of giving sdk. The
  // module is still kept, with that empty name.
  ASSERT_TRUE(Load(xml));
  ASSERT_EQ(modules.size(), 1); // "</module>" still commits: end tags match ignoring case
  EXPECT_EQ(modules[0].name, "");
}

// With PT as the language only WIN32_PT_SIZE is read, so the result is 20 even though an EN size
// comes before it.
TEST_F(ModuleCatalogTest, SizeForTheLanguageOnly) {
  const QByteArray xml = "<MODULE><NAME>pt</NAME><LANGUAGES>EN,PT</LANGUAGES><INSTALLATION>TRUE</INSTALLATION>"
                         "<WIN32_EN_SIZE>10</WIN32_EN_SIZE><WIN32_PT_SIZE>20</WIN32_PT_SIZE></MODULE>";
  ASSERT_TRUE(Load(xml, "PT"));
  ASSERT_EQ(modules.size(), 1);
  EXPECT_EQ(modules[0].Size, 20);
}

TEST_F(ModuleCatalogTest, ParseFailureEmptiesTheListAndTellsTheUser) {
  struct Case {
    const char* what;
    QByteArray xml;
  };
  // In the first case no earlier module supplies a size, so there is nothing to convert. In the
  // second the valid module a is lost as well: a failure anywhere leaves no partial list. The last
  // value is 2 to the power of 63, one more than a signed 64-bit integer can hold.
  const Case cases[] = {
      {"no size yet", Catalog({ModuleXml{.name = "a", .size = QString()}.bytes()})},
      {"size not a number", Catalog({ModuleXml{.name = "a"}.bytes(), ModuleXml{.name = "b", .size = "12a"}.bytes()})},
      {"size past 64 bits", Catalog({ModuleXml{.name = "a", .size = "9223372036854775808"}.bytes()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host = RecordingHost();
    // An entry from before the call shows that a failure really empties the list and does not
    // merely add nothing to it.
    modules = {test::Module("left over")};
    EXPECT_FALSE(Load(c.xml));
    EXPECT_TRUE(modules.isEmpty());
    EXPECT_EQ(host.messageBoxes, QStringList{"Error on parser Module List. Please contact support."});
    const auto red = host.LinesIn("Red");
    ASSERT_EQ(red.size(), 1);
    EXPECT_TRUE(red[0].Msg.startsWith("Error on parser Module List.<BR>'")) << red[0].Msg.toStdString();
    EXPECT_TRUE(red[0].Msg.endsWith("<BR>solvane::ConvertError<BR>")) << red[0].Msg.toStdString();
  }
}

// No resource is registered, so the fetch itself fails. The user sees only the short message,
// while the log's red line adds the address and the kind of error.
TEST_F(ModuleCatalogTest, UnreachableCatalogueEmptiesTheListAndTellsTheUser) {
  modules = {test::Module("left over")};
  EXPECT_FALSE(ModuleCatalog(host, fetcher, Settings()).LoadModuleList(modules));
  EXPECT_TRUE(modules.isEmpty());
  EXPECT_EQ(host.messageBoxes, QStringList{"Error getting module list."});
  const QList<LogLine> expected = {
      {"Getting Module list...", "Black"},
      {"Accessing " + kBase + "idxmodules.xml", "Green"},
      {"Error getting module list.<BR>Cannot open URL " + kBase + "idxmodules.xml<BR>solvane::test::FetchError<BR>",
       "Red"},
  };
  EXPECT_EQ(host.log.lines(), expected);
}

TEST_F(ModuleCatalogTest, StatusShowsEachModuleCaptionCapitalised) {
  // The catalogue is UTF-8; its bytes arrive one character each.
  ASSERT_TRUE(Load(Catalog({ModuleXml{.name = "a", .captions = QString::fromUtf8("<EN>\xC3\xA9" "CLAIR</EN>")}.bytes(),
                              ModuleXml{.name = "b", .captions = "<EN>voices</EN>"}.bytes()})));
  ASSERT_EQ(modules.size(), 2);
  EXPECT_EQ(modules[0].Caption, QString::fromUtf8("\xC3\xA9" "CLAIR"));
  // Only the status is capitalised: the first letter is raised, accented or not, and the rest
  // lowered. The stored caption keeps the spelling of the catalogue.
  EXPECT_EQ(host.statuses, QStringList({"[INSTALL_GETMODULELIST]", QString::fromUtf8("[INSTALL_GETMODULE] \xC3\x89" "clair"),
                                        "[INSTALL_GETMODULE] Voices"}));
  // One round of event processing for each of the three statuses.
  EXPECT_EQ(host.eventsProcessed, 3);
}

// Reads the catalogue from the media folder and never asks the fetcher. With the file removed, the
// user gets the same message as for a failed fetch, and only the error type in the log differs.
TEST_F(ModuleCatalogTest, OfflineReadsTheCatalogueBesideTheInstaller) {
  sandbox.write("media/idxmodules.xml", Catalog({ModuleXml{.name = "Local"}.bytes()}));
  ASSERT_TRUE(ModuleCatalog(host, fetcher, Settings(false)).LoadModuleList(modules));
  EXPECT_EQ(Names(), QStringList{"local"});
  EXPECT_TRUE(fetcher.textRequests.isEmpty());

  modules.clear();
  QFile::remove(sandbox.file("media/idxmodules.xml"));
  EXPECT_FALSE(ModuleCatalog(host, fetcher, Settings(false)).LoadModuleList(modules));
  EXPECT_EQ(host.messageBoxes, QStringList{"Error getting module list."});
  // value(0) returns a default line when there is no red line, so the check fails cleanly where an
  // index would go out of range.
  EXPECT_TRUE(host.LinesIn("Red").value(0).Msg.endsWith("<BR>solvane::FileReadError<BR>"));
}

} // namespace
} // namespace solvane
