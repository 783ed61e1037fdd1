#pragma once

#include <QTextBrowser>

namespace solvane::ui {

// The report page's browser: shows an HTML page, never a context menu.
// Right-button presses and releases inside it are swallowed, so no menu can
// be asked for by mouse or by keyboard.
class ReportBrowser : public QTextBrowser {
  Q_OBJECT
public:
  explicit ReportBrowser(QWidget* parent);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace solvane::ui
