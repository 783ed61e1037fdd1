#pragma once

#include "catalog/TModule.h"
#include "support/QStringPrinter.h"
#include "tools/publish/Publisher.h"
#include "util/TFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace solvane::test {

// One file of the small product the publisher tests use.
struct FixtureFile {
  QString module;
  QString path; // below the target folder
  QByteArray bytes;
  bool executable = false;
  QStringList languages; // empty: every language of the module
};

// Five modules: "kernel" (a program with the execute bit, a DB-format file, a
// file over 1 MiB), "agent" (two voices, one for EN, one for PT), the
// character "liora" (group avatars), "sdk", and "extras", which is not
// selected and exists in EN and PT only; plus a 20 KiB animation.
QList<FixtureFile> SmallProductFiles();
QByteArray SmallProductAnimation();
// The manifest describing those modules.
QString SmallProductManifest();
// Writes product.ini, the animation and the module folders below `root`.
void WriteSmallProduct(const QString& root);
// Cuts the kernel's file over 1 MiB written there to a few bytes, for a test
// that neither sizes nor large files play a part in: packing that file is
// most of the work of publishing the small product.
void CutTheLargeFile(const QString& root);

// The files of `module` that its `language` archive must hold, sorted by path.
QList<FixtureFile> FilesFor(const QString& module, const QString& language);

// Publishes `product` into `out` (channel "release") with the given media
// folder; fails the test on an exception.
PublishReport PublishOrFail(const QString& product, const QString& out, const QString& media = {}, int jobs = 0);

// Relative paths of every file below `root`, sorted.
QStringList ListFiles(const QString& root);
QByteArray ReadBytes(const QString& path);
QString Md5Upper(const QByteArray& bytes);
QByteArray PseudoRandom(qsizetype size, quint32 seed);

// Unpacks with the installer's 7z reader; fails the test on an error.
void Unpack(const QString& archive, const QString& folder);

// The installer's catalogue reader in offline mode, reading `baseDir` (a
// channel folder or a media folder) and copying icons into `targetDir`.
TModules ReadCatalog(const QString& baseDir, const QString& targetDir, const QString& language);

// The installer's repair plan in offline mode against `baseDir`: the files
// it would unpack again into `targetDir`.
TFiles PlanRepair(const QString& baseDir, const QString& targetDir, const TModules& modules, const QString& language);

} // namespace solvane::test
