#pragma once

#include "util/LogSink.h"

#include <QString>

namespace solvane {

// Where the catalogue reader and the download plans run: the installer's
// mode and folders at the time of the call.
struct CatalogSettings {
  QString BaseURL;   // online: the channel's address ending in "/"; offline: the installer's folder ending in "/"
  QString TargetDir; // ending in "/"
  QString Language;  // installation language code, for example "EN"
  bool OnLine = true;
};

// What the catalogue reader and the plans need from the installer window.
// The window implements it over its View; tests use a recording fake. All
// members are called on the window's thread.
class CatalogHost : public LogSink {
public:
  // The current language's text for a phrase key.
  virtual QString Phrase(const QString& key) const = 0;
  // Sets the loading page's status label (LBStatus).
  virtual void SetStatus(const QString& text) = 0;
  // Lets the window process pending events (repaint, clicks).
  virtual void ProcessEvents() = 0;
  // The modal message box with one "OK" button; returns when it is closed.
  virtual void ShowMessageBox(const QString& text) = 0;
  // The window's Abort flag (set by the cancel buttons).
  virtual bool Aborted() const = 0;
};

} // namespace solvane
