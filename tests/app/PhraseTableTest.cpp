#include "app/PhraseTable.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

TEST(Phrase, ChoosesTheColumnByExactLanguageCode) {
  struct Case {
    const char* language;
    const char16_t* key;
    const char16_t* expected;
  } cases[] = {
      {"EN", u"INSTALL_OF", u"of"},
      {"PT", u"INSTALL_OF", u"de"},
      {"FR", u"INSTALL_OF", u"of"},
      {"", u"INSTALL_OF", u"of"},
      {"pt", u"INSTALL_DOWNLOADING", u"Downloading"},
      {"PT", u"INSTALL_DOWNLOADING", u"Baixando"},
      {"ES", u"INSTALL_DOWNLOADING", u"Descarga de"},
      {"ES", u"INSTALL_BTNINSTALL", u"Instalar"},
      {"ES", u"INSTALL_LBVIRTUAL", u"Asistente Virtual Liora"},
      {"ES", u"INSTALL_STARTING", u"Comienzo..."},
      // Spanish keeps some English texts.
      {"ES", u"INSTALL_WAITEXTRACTS", u"Extracting..."},
      {"ES", u"INSTALL_BTNCLOSEMAINTENANCE", u"Close"},
      {"PT", u"INSTALL_CHECKING", u"Conferindo a instalação"},
      {"EN", u"INSTALL_GETMODULEFILELIST", u"Getting list of files of the module: "},
      {"ES", u"INSTALL_OLDVERSION",
       u"<P ALIGN=\"center\"> Usted no es la última versión del instalador. <BR> Favor haga clic en el "
       u"enlace de abajo para descargar la última versión. </ P>"},
      {"EN", u"INSTALL_NO_SUCH_KEY", u""},
      {"EN", u"install_of", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + QString::fromUtf16(c.key).toStdString());
    EXPECT_EQ(Phrase(QString::fromLatin1(c.language), QString::fromUtf16(c.key)),
              QString::fromUtf16(c.expected));
  }
}

TEST(Phrase, EveryKeyHasATextInEveryLanguage) {
  QStringList keys = PhraseKeys();
  EXPECT_EQ(keys.size(), 75);
  EXPECT_EQ(keys.removeDuplicates(), 0);
  for (const QString& key : keys)
    for (const char* language : {"EN", "PT", "ES"}) {
      SCOPED_TRACE(key.toStdString() + " " + language);
      EXPECT_FALSE(Phrase(QString::fromLatin1(language), key).isEmpty());
    }
}

TEST(Phrase, ReportTextComesBackWithHtmlEntities) {
  const QString en = Phrase(QStringLiteral("EN"), QStringLiteral("INSTALL_REPORT"));
  EXPECT_TRUE(en.startsWith(QStringLiteral("<P>I had some difficulties during installation. Below I&#180;ve listed")));
  EXPECT_TRUE(en.contains(QStringLiteral("had problems. This may have occurred")));
  EXPECT_TRUE(en.endsWith(QStringLiteral("click \"Continue\", I will download only the files that were damaged.</p>")));
  EXPECT_FALSE(en.contains(QChar(0xB4)));

  const QString pt = Phrase(QStringLiteral("PT"), QStringLiteral("INSTALL_REPORT"));
  EXPECT_TRUE(pt.contains(QStringLiteral("instala&ccedil;&atilde;o")));
  EXPECT_TRUE(pt.contains(QStringLiteral("problema. Isso pode")));

  // The Spanish halves are joined without a space.
  const QString es = Phrase(QStringLiteral("ES"), QStringLiteral("INSTALL_REPORT"));
  EXPECT_TRUE(es.contains(QStringLiteral("problemas.Esto puede")));
  EXPECT_TRUE(es.contains(QStringLiteral("instalaci&oacute;n")));

  // Other texts are returned as written, accents and all.
  EXPECT_EQ(Phrase(QStringLiteral("PT"), QStringLiteral("INSTALL_TIMEOUT")), QStringLiteral("A Internet está muito lenta!"));
}

} // namespace
} // namespace solvane
