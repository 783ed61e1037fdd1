#pragma once

#include "app/View.h"

#include <array>

class QComboBox;
class QString;
class QLabel;
class QMovie;
class QStackedWidget;
class QWidget;

namespace solvane::ui {

class DriveBox;
class GlassButton;
class GradientTitle;
class LinkLabel;
class LogoLabel;
class ReportBrowser;
class SmoothProgressBar;

// The window's widgets, named as the installer names its controls. Every
// widget also carries its name as objectName. Built by BuildWindow; owned by
// the window through Qt's parent chain.
struct WindowParts {
  // Header.
  LogoLabel* btnLogo = nullptr;
  QLabel* LbVersion = nullptr;
  GlassButton* btnminimize = nullptr;
  QStackedWidget* TabList = nullptr;
  std::array<QWidget*, 6> pages{};  // indexed by Page

  // Setup page.
  QLabel* ImgLiora = nullptr;
  GradientTitle* LbVirtual = nullptr;
  QLabel* LbLanguage = nullptr;
  QComboBox* CBLanguage = nullptr;
  QLabel* LbDrive = nullptr;
  DriveBox* CBDrive = nullptr;
  GlassButton* BtnRegister = nullptr;
  GlassButton* BtnCancel = nullptr;

  // Loading page.
  QLabel* ImgLoading = nullptr;
  QMovie* LoadingMovie = nullptr;
  QLabel* LBStatus = nullptr;

  // Progress page (the video widget belongs to BrainAnimation).
  QLabel* HTMWMP = nullptr;
  SmoothProgressBar* ProgressBar = nullptr;
  GlassButton* AdvGlassButton2 = nullptr;

  // Report page.
  ReportBrowser* WB = nullptr;
  GlassButton* BtnContinue = nullptr;
  GlassButton* BtnCheckCancel = nullptr;

  // Version page.
  QLabel* HTMLVersion = nullptr;
  LinkLabel* LbLink = nullptr;
  GlassButton* BtnCloseVersion = nullptr;

  // Maintenance page.
  QLabel* HTMLMaintenance = nullptr;
  QLabel* ImgMaintenance = nullptr;
  GlassButton* BtnCloseMaintenance = nullptr;

  QWidget* page(Page which) const { return pages[static_cast<std::size_t>(which)]; }
};

inline constexpr int kWindowWidth = 735;
inline constexpr int kWindowHeight = 586;

// Sets a label's text; a label marked with the property kAutoWidth takes the
// width of its text.
inline constexpr const char* kAutoWidth = "solvaneAutoWidth";
// A label marked with kGrowCentred keeps its designed box for a text that
// fits and widens about its centre for one that does not (kDesignedBox holds
// the designed box once the first text was set).
inline constexpr const char* kGrowCentred = "solvaneGrowCentred";
inline constexpr const char* kDesignedBox = "solvaneDesignedBox";
void SetLabelText(QLabel* label, const QString& text);

// Creates the header and every page with its controls at their designed
// places inside `window`, which must be 735 x 586.
void BuildWindow(QWidget* window, WindowParts& parts);

} // namespace solvane::ui
