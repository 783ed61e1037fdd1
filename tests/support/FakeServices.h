#pragma once

#include "support/RecordingSinks.h"
#include "util/HostLock.h"
#include "util/InstallerServices.h"

#include <QReadWriteLock>

#include <functional>
#include <optional>

namespace solvane::test {

// The installer's services for a fake host: `Host` is the unit's host
// interface, and the fake adds only what is its host's own. Log, Phrase and
// SetProgress go to the shared fakes; SetProgressMaximum and ProcessEvents
// are kept and may run a hook, so a fake can note them among its own calls.
template <class Host>
class FakeServices : public Host {
public:
  RecordingLog log;
  FakePhrases phrases;
  RecordingProgress progress;
  std::optional<qint64> maximum;  // the last SetProgressMaximum
  int eventsProcessed = 0;  // ProcessEvents belongs to the window's thread
  std::function<void(qint64)> onProgressMaximum;
  std::function<void()> onProcessEvents;
  // When set, Log and SetProgress take it for writing, as the window's do,
  // so a unit's lock mistakes show up as deadlocks.
  QReadWriteLock* takenByServices = nullptr;

  FakeServices() = default;
  // A copy takes what was recorded; its hooks and lock stay its own, since
  // they point into the object that set them.
  FakeServices(const FakeServices& other) : Host(other) { CopyRecords(other); }
  FakeServices& operator=(const FakeServices& other) {
    CopyRecords(other);
    return *this;
  }

  void Log(const QString& Msg, LogColor color) override {
    if (!takenByServices) return log.Log(Msg, color);
    HostWriteLock lock(*takenByServices);
    log.Log(Msg, color);
  }
  QString Phrase(const QString& key) const override { return phrases.Phrase(key); }
  void SetProgress(qint64 Position, const QString& Msg) override {
    if (!takenByServices) return progress.SetProgress(Position, Msg);
    HostWriteLock lock(*takenByServices);
    progress.SetProgress(Position, Msg);
  }
  void SetProgressMaximum(qint64 Maximum) override {
    maximum = Maximum;
    if (onProgressMaximum) onProgressMaximum(Maximum);
  }
  void ProcessEvents() override {
    ++eventsProcessed;
    if (onProcessEvents) onProcessEvents();
  }

private:
  void CopyRecords(const FakeServices& other) {
    log = other.log;
    phrases = other.phrases;
    progress = other.progress;
    maximum = other.maximum;
    eventsProcessed = other.eventsProcessed;
  }
};

} // namespace solvane::test
