// solvane-screenshots DIR: builds the window with no installer behind it,
// fills every page with the phrases of each language and saves one PNG per
// page and language (TabRegister-EN.png, ...), so the layout can be looked at
// without running an installation.
#include "app/PhraseTable.h"
#include "checks/ReportPage.h"
#include "util/ProgressThrottle.h"
#include "ui/qt/QtView.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTextStream>

#include <utility>

namespace {

using solvane::Control;
using solvane::Page;
using solvane::Phrase;

// One picture to take: the page, the first part of its file name and the error state to show on
// it. Both flags default to false, so an ordinary entry gives just page and name.
struct Shot {
  Page page;
  const char* name;
  bool mediaError = false;
  bool serverError = false;
};

// A page may appear twice, once plain and once with its error. The names must differ, because a
// repeated name would overwrite the earlier picture of the same language.
constexpr Shot kShots[] = {
    {Page::TabRegister, "TabRegister"}, {Page::TabLoading, "TabLoading"},
    {Page::TabProgress, "TabProgress"}, {Page::TabProgress, "TabProgress-MediaError", true},
    {Page::TabReport, "TabReport"},     {Page::TabVersion, "TabVersion"},
    {Page::TabMaintenance, "TabMaintenance"},
    {Page::TabMaintenance, "TabMaintenance-ServerError", false, true},
};

// The captions the installer puts on the window for a language.
void ApplyLanguage(solvane::View& view, const QString& language, int item) {
  // Keys are plain Latin-1 literals; the language is fixed for the whole call, so each caption
  // below comes from the same one.
  const auto phrase = [&](const char* key) { return Phrase(language, QString::fromLatin1(key)); };
  view.SelectLanguageItem(item);
  view.SetVisible(Control::ImgLiora, true);
  view.SetText(Control::LbVirtual, phrase("INSTALL_LBVIRTUAL"));
  view.SetText(Control::LbLanguage, phrase("INSTALL_LANGUAGE"));
  view.SetText(Control::LbDrive, phrase("INSTALL_LBDRIVE"));
  view.SetText(Control::BtnCancel, phrase("INSTALL_BTNCANCEL"));
  view.SetText(Control::BtnRegister, phrase("INSTALL_BTNINSTALL"));
  view.SetText(Control::HTMLMaintenance, phrase("INSTALL_MAINTENANCE"));
  view.SetText(Control::BtnCloseMaintenance, phrase("INSTALL_BTNCLOSEMAINTENANCE"));

  view.SetText(Control::LBStatus, phrase("INSTALL_GETMODULELIST"));
  // The maximum is set before the position: 42 of 120 fills 35 percent of the bar.
  view.SetProgressMaximum(120);
  view.SetProgressPosition(42);
  view.SetProgressCaption(phrase("INSTALL_DOWNLOADING") + ": 3 " + phrase("INSTALL_OF") + " 120 - 45.20 KB/s");
  view.SetText(Control::HTMLVersion, phrase("INSTALL_OLDVERSION"));
  view.SetText(Control::LbLink, QStringLiteral("http://downloads.example.org/solvane-setup"));
  // Two sample entries, each a paragraph with a line break inside. ReportForRichText counts a
  // paragraph as one line, so a file and its address stay together in one row.
  view.ShowHtml(solvane::BuildReportPage(
      phrase("INSTALL_REPORT"),
      QStringLiteral("<p><span class=\"NT\">DAMAGED: </span>/home/user/solvane/modules/kernel/bin/kernel<br />"
                     "(from http://downloads.example.org/release/update/modules/kernel/bin/kernel.7z)</p>"
                     "<p><span class=\"NT\">NOT FOUND: </span>/home/user/solvane/modules/voices/liora.dat<br />"
                     "(from http://downloads.example.org/release/update/modules/voices/liora.dat.7z)</p>")));
}

QString MediaErrorText() {
  return QStringLiteral("<FONT color=\"#FF0000\"><P align=\"center\">You Windows Media Player is in error or version is "
                        "not compatible!!!<BR> Please update you Windows first!<BR><BR>GStreamer lacks asfdemux"
                        "<BR>solvane::ui::MediaPlayerError</p></font><BR>");
}

} // namespace

// Returns 2 for a wrong argument count, 1 when the directory or a picture cannot be written, and 0
// once all are saved: 3 languages by 8 shots make 24 files.
int main(int argc, char** argv) {
  // Must exist before the first widget is created.
  QApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc != 2) {
    err << "usage: solvane-screenshots DIR\n";
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  // Creates missing parent directories too, and succeeds if the directory is already there.
  if (!QDir().mkpath(dir.path())) {
    err << "cannot create " << dir.path() << "\n";
    return 1;
  }
  // The number is the language's index in the list of the setup page, handed to
  // SelectLanguageItem.
  const std::pair<const char*, int> languages[] = {{"EN", 0}, {"PT", 1}, {"ES", 2}};
  for (const auto& [language, item] : languages) {
    // A new window for each language, so nothing set for the one before carries over.
    solvane::QtView view;
    view.SetText(Control::LbVersion, QStringLiteral("2.2026.12.22"));
    // The demo's drive: a folder path longer than the box.
    view.SetDrives({QStringLiteral("/home/user/"), QStringLiteral("/media/data/")},
                   QStringLiteral("/tmp/solvane-demo.Xa81bQ/drive/"));
    ApplyLanguage(view, QString::fromLatin1(language), item);
    // The view holds progress updates back to limit their rate; flushing brings the values just
    // set to the bar before the first picture.
    view.Progress().Flush();
    for (const Shot& shot : kShots) {
      // The shots of a language share one window, so each round sets the error text and its
      // visibility both ways. Otherwise the media error would still be there when a later shot
      // used the page.
      view.SetText(Control::HTMWMP, shot.mediaError ? MediaErrorText() : QString());
      view.SetVisible(Control::HTMWMP, shot.mediaError);
      // The installer's text for a server that gave no answer (TFormMain::MaintenanceText).
      view.SetText(Control::HTMLMaintenance,
                   shot.serverError
                       ? QStringLiteral("<FONT color=\"#FF0000\">") +
                             Phrase(QString::fromLatin1(language), QStringLiteral("INSTALL_SERVERERROR"))
                                 .replace(QStringLiteral("%ADDRESS%"),
                                          QStringLiteral("http://downloads.example.org/maintenance.xml"))
                                 .replace(QStringLiteral("%ERROR%"),
                                          QStringLiteral("Failed to connect to downloads.example.org port 80 after "
                                                         "3 ms: Couldn't connect to server")) +
                             QStringLiteral("</FONT>")
                       : Phrase(QString::fromLatin1(language), QStringLiteral("INSTALL_MAINTENANCE")));
      // The picture is hidden for the server error and comes back for every other shot.
      view.SetVisible(Control::ImgMaintenance, !shot.serverError);
      view.ShowPage(shot.page);
      // Lets queued events, such as pending layout work, run before the picture is taken.
      QCoreApplication::processEvents();
      // Both parts are filled in by one call: "TabProgress-MediaError" and "PT" give
      // TabProgress-MediaError-PT.png.
      const QString file = dir.filePath(QStringLiteral("%1-%2.png").arg(QString::fromLatin1(shot.name), QString::fromLatin1(language)));
      // grab renders the widget even though show is not called here. The first failed save ends
      // the run and leaves the pictures already written.
      if (!view.grab().save(file)) {
        err << "cannot write " << file << "\n";
        return 1;
      }
    }
  }
  return 0;
}
