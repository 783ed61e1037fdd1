// The window driven by the real installer: the user's choice in the language
// box comes back as the installer's captions on the window's own widgets.
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include "app/Settings.h"
#include "app/TFormMain.h"
#include "integration/Firewall.h"
#include "ui/qt/GlassButton.h"
#include "ui/qt/GradientTitle.h"
#include "ui/qt/QtView.h"
#include "ui/qt/SmoothProgressBar.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace solvane {
namespace {

// Drives a real form and view together: key presses in the language box reach the form through the
// view's events, and the resulting captions are read back from the widgets. The form is attached
// before the window is shown and detached before either object is destroyed. The firewall backend
// does nothing, so the form can be built without touching the machine's rules.
struct NoFirewall : FirewallBackend {
  void AddOpenPort(const FirewallPortEntry&) override {}
  void AddAuthorizedApplication(const FirewallApplicationEntry&) override {}
};

TEST(WindowFlowTest, CaptionsFollowTheLanguageBox) {
  test::Sandbox sandbox;
  Settings settings;
  settings.DownloadServer = QStringLiteral("http://127.0.0.1:9");  // never asked: no start-up here
  settings.RegistryDir = sandbox.file(QStringLiteral("registry"));
  NoFirewall firewall;
  QtView view;
  TFormMain form(view, settings, QCoreApplication::applicationFilePath(), firewall);
  view.SetEvents(&form);
  view.show();  // the first activation chooses a language and applies it

  const ui::WindowParts& parts = view.Parts();
  struct Expected {
    const char* title;
    const char* language;
    const char* drive;
    const char* install;
    const char* cancel;
    const char* starting;
    const char* closeMaintenance;
  };
  const auto check = [&](const Expected& e) {
    EXPECT_EQ(parts.LbVirtual->Text(), QString::fromUtf8(e.title));
    EXPECT_EQ(parts.LbLanguage->text(), QString::fromUtf8(e.language));
    EXPECT_EQ(parts.LbDrive->text(), QString::fromUtf8(e.drive));
    EXPECT_EQ(parts.BtnRegister->text(), QString::fromUtf8(e.install));
    EXPECT_EQ(parts.BtnCancel->text(), QString::fromUtf8(e.cancel));
    EXPECT_EQ(parts.BtnCloseMaintenance->text(), QString::fromUtf8(e.closeMaintenance));
    // Polled because this caption may arrive late; the others must already be right when the key
    // press returns.
    EXPECT_TRUE(test::waitFor([&] { return parts.ProgressBar->Caption() == QString::fromUtf8(e.starting); }))
        << parts.ProgressBar->Caption().toStdString();
  };
  // Values follow the field order of Expected; the last caption is expected in English even for
  // Spanish.
  const Expected spanish{"Asistente Virtual Liora", "Idioma", "Instalar en la unidad", "Instalar", "Cancelar",
                         "Comienzo...", "Close"};
  const Expected portuguese{"Assistente Virtual Liora", "Idioma", "Instalar no drive", "Instalar", "Cancelar",
                            "Iniciando...", "Fechar"};
  const Expected english{"Virtual Assistant Liora", "Language", "Install in drive", "Install", "Cancel",
                         "Starting...", "Close"};

  QComboBox* box = parts.CBLanguage;
  // Fixes the starting row whatever language the first activation chose, so two Down presses go 0,
  // 1, 2.
  view.SelectLanguageItem(0);
  {
    SCOPED_TRACE("Español (auto)");
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentIndex(), 2);
    check(spanish);
  }
  {
    SCOPED_TRACE("Português");
    QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(box->currentIndex(), 1);
    check(portuguese);
  }
  {
    // Coming back from Portuguese proves the English captions are written again, not left over
    // from the start.
    SCOPED_TRACE("English after Português");
    QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(box->currentIndex(), 0);
    check(english);
  }
  // The form is declared after the view and so destroyed first; detaching keeps the view from
  // calling a dead object.
  view.SetEvents(nullptr);
}

} // namespace
} // namespace solvane
