#pragma once

#include "catalog/CatalogHost.h"
#include "catalog/Fetcher.h"
#include "catalog/PlanTarget.h"
#include "catalog/TModule.h"
#include "support/FakeServices.h"
#include "util/AppError.h"
#include "util/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace solvane::test {


// Records everything the catalogue and the plans show. Phrases come back as
// "[KEY]" so a test sees which key was used.
class RecordingHost : public FakeServices<CatalogHost> {
public:
  QStringList statuses;
  QStringList messageBoxes;
  bool abort = false;

  void SetStatus(const QString& text) override { statuses.append(text); }
  void ShowMessageBox(const QString& text) override { messageBoxes.append(text); }
  bool Aborted() const override { return abort; }

  QList<LogLine> LinesIn(const QString& color) const {
    QList<LogLine> found;
    for (const LogLine& line : log.lines())
      if (line.color == color) found.append(line);
    return found;
  }
};

class FetchError : public AppError {
public:
  using AppError::AppError;
};

// Serves resources from memory by address. GetUrlText gives each byte as one
// Windows-1252 character, as the real helper does; a missing address throws.
class FakeFetcher : public Fetcher {
public:
  QHash<QString, QByteArray> resources;
  QStringList textRequests;
  QList<QPair<QString, QString>> downloads; // (address, local file)

  QString GetUrlText(const QString& address) override {
    textRequests.append(address);
    const auto found = resources.constFind(address);
    if (found == resources.constEnd()) throw FetchError(QStringLiteral("Cannot open URL ") + address);
    return DecodeCp1252(*found);
  }
  bool DownloadToFile(const QString& address, const QString& localFile) override {
    downloads.append({address, localFile});
    const auto found = resources.constFind(address);
    if (found == resources.constEnd()) return false;
    QFile file(localFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(*found) == found->size();
  }
  QString HttpGetText(const QString& address) override { return GetUrlText(address); }
};

class FakePlanTarget : public PlanTarget {
public:
  TFiles small, large, extract;
  TFiles rejected; // file lists the plan could not use
  TFiles refused;  // entries refused for their path
  qint64 total = -1;

  TFiles& SmallFilesToDownload() override { return small; }
  TFiles& LargeFilesToDownload() override { return large; }
  TFiles& ToExtract() override { return extract; }
  void SetTotal(qint64 Total) override { total = Total; }
  void ListRejected(const TFile& List) override { rejected.append(List); }
  void EntryRefused(const TFile& Entry) override { refused.append(Entry); }
};

inline TModule Module(const QString& name, const QString& group = "TOOLS", bool selected = true, qint64 size = 0) {
  TModule module;
  module.name = name;
  module.group = group;
  module.selected = selected;
  module.Size = size;
  return module;
}

inline QStringList FileNames(const TFiles& files) {
  QStringList names;
  for (const TFile& file : files) names.append(file.FileName);
  return names;
}

} // namespace solvane::test
