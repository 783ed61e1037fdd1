#pragma once

#include "app/TFormMain.h"

namespace solvane {

// The installer's handlers as a front-end calls them: an exception that
// escapes a handler is logged as an unknown error and goes no further, so it
// never unwinds through the window toolkit's event delivery.
class GuardedEvents final : public ViewEvents {
public:
  explicit GuardedEvents(TFormMain& form) : form_(form) {}

  void FormActivate() override { Run(&TFormMain::FormActivate); }
  void BtnRegisterClick() override { Run(&TFormMain::BtnRegisterClick); }
  void BtnNoClick() override { Run(&TFormMain::BtnNoClick); }
  void AdvGlassButton2Click() override { Run(&TFormMain::AdvGlassButton2Click); }
  void BtnContinueClick() override { Run(&TFormMain::BtnContinueClick); }
  void BtnCheckCancelClick() override { Run(&TFormMain::BtnCheckCancelClick); }
  void BtnCloseVersionClick() override { Run(&TFormMain::BtnCloseVersionClick); }
  void LbLinkClick() override { Run(&TFormMain::LbLinkClick); }
  void CBLanguageChange(int index) override {
    form_.Guard([this, index] { form_.CBLanguageChange(index); });
  }
  void FormClose() override { Run(&TFormMain::FormClose); }

private:
  void Run(void (TFormMain::*handler)()) {
    form_.Guard([this, handler] { (form_.*handler)(); });
  }

  TFormMain& form_;
};

} // namespace solvane
