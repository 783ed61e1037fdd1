#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace solvane {

// Coalesces progress updates so that a progress display (the window's bar,
// the console's line or JSON objects) is redrawn at most once per interval
// however often the installer reports. The first change after a quiet
// interval is applied at once; changes that arrive during the interval that
// follows are collected, and only the latest values are applied when it ends.
// The interval ends in the event loop of the thread it lives in (the window's
// thread), which is the only thread that may call it.
class ProgressThrottle : public QObject {
  Q_OBJECT
public:
  struct State {
    QString caption;
    qint64 position = 0;
    qint64 maximum = 100;
  };
  using Apply = std::function<void(const State&)>;

  // About 30 updates a second.
  static constexpr std::chrono::milliseconds kDefaultInterval{33};

  ProgressThrottle(Apply apply, std::chrono::milliseconds interval, QObject* parent = nullptr);

  void SetCaption(const QString& caption);
  void SetPosition(qint64 position);
  void SetMaximum(qint64 maximum);

  // Applies pending values now rather than at the end of the interval.
  void Flush();
  // Applies the latest values now, pending or not, and starts a new
  // interval: the display shows where things stand (a page change, the end).
  void Redraw();

  // The values most recently set, applied or not.
  const State& Latest() const { return latest_; }
  bool HasPending() const { return pending_; }
  // Inside the interval that follows an applied change.
  bool Throttling() const { return interval_.isActive(); }

private:
  void Changed();
  void IntervalEnded();
  void ApplyNow();

  Apply apply_;
  QTimer interval_;
  State latest_;
  bool pending_ = false;
};

} // namespace solvane
