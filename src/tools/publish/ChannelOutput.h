#pragma once

#include "tools/publish/OutputFolder.h"
#include "tools/publish/Publisher.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>

namespace solvane {

// Which of the channel's folders a file goes to; the media folder gets both.
enum Place { kInstall = 1, kUpdate = 2 };

// Every output path of the channel with what it is, so that two different
// things can never land on one path (install/ and update/ share the media
// folder, so their paths must not clash either).
class PathRegistry {
public:
  // Records `path` for `places`; throws PublishError naming both things when
  // something else already holds it.
  void Reserve(const QString& path, int places, const QString& what);
  QSet<QString> PathsIn(int place) const;

private:
  QMap<QString, QString> owners_;
  QMap<QString, int> places_;
};

// Writes outputs into the channel's folders and the media folder and keeps
// the report. Safe to call from several threads.
class OutputSink {
public:
  OutputSink(QString install, QString update, QString media, PublishProgress progress);

  // Puts bytes, or a file's contents, at `path` in each of its places.
  void Write(const QString& path, int places, const QByteArray& bytes);
  void Copy(const QString& source, const QString& path, int places);
  // Puts bytes at one full path.
  void WriteOne(const QString& full, const QByteArray& bytes);
  void Removed(const QStringList& files);
  PublishReport Finish();

private:
  QStringList Destinations(const QString& path, int places) const;
  void Record(const QString& full, WriteOutcome outcome);

  QString install_, update_, media_;
  PublishProgress progress_;
  std::mutex mutex_;
  PublishReport report_;
};

} // namespace solvane
