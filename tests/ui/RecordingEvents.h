#pragma once

#include "app/View.h"

#include <QString>
#include <QStringList>

namespace solvane::test {

// A ViewEvents that writes down every call, by handler name; the language
// box's index is written as "CBLanguageChange(1)".
class RecordingEvents : public ViewEvents {
public:
  QStringList calls;

  void FormActivate() override { calls << QStringLiteral("FormActivate"); }
  void BtnRegisterClick() override { calls << QStringLiteral("BtnRegisterClick"); }
  void BtnNoClick() override { calls << QStringLiteral("BtnNoClick"); }
  void AdvGlassButton2Click() override { calls << QStringLiteral("AdvGlassButton2Click"); }
  void BtnContinueClick() override { calls << QStringLiteral("BtnContinueClick"); }
  void BtnCheckCancelClick() override { calls << QStringLiteral("BtnCheckCancelClick"); }
  void BtnCloseVersionClick() override { calls << QStringLiteral("BtnCloseVersionClick"); }
  void LbLinkClick() override { calls << QStringLiteral("LbLinkClick"); }
  void CBLanguageChange(int index) override { calls << QStringLiteral("CBLanguageChange(%1)").arg(index); }
  void FormClose() override { calls << QStringLiteral("FormClose"); }

  // The calls other than window activation, which the window system may
  // send at any time.
  QStringList Actions() const {
    QStringList actions = calls;
    actions.removeAll(QStringLiteral("FormActivate"));
    return actions;
  }
};

} // namespace solvane::test
