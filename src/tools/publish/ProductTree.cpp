/*
 * Lists a module's files and refuses those the installer could not handle. The scan passes each
 * regular file's relative path to ProductPathProblem and throws at the first refusal, so a
 * returned list holds only accepted paths.
 */
#include "tools/publish/ProductTree.h"

#include "tools/publish/PublishError.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace solvane {

QString ProductPathProblem(const QString& relativePath) {
  // Capitals get a pass of their own, so they are reported ahead of any other bad character. It
  // also means that ".7Z" never reaches the ".7z" test below.
  for (const QChar c : relativePath) {
    if (c.isUpper())
      return QStringLiteral("it has capital letters; the installer lower-cases every listed path, so a repair "
                            "could never find the file on a file system that tells letter case apart");
  }
  for (const QChar c : relativePath) {
    const char16_t u = c.unicode();
    // The range leaves printable ASCII without the space. The code is padded to four hex digits,
    // so "#" is reported as U+0023.
    if (u < 0x21 || u > 0x7e || QStringLiteral(" #%?&<>\"\\").contains(c))
      return QStringLiteral("it has the character '%1' (U+%2), which does not travel unchanged in a download "
                            "address or a file list")
          .arg(c)
          .arg(static_cast<unsigned>(u), 4, 16, QLatin1Char('0'));
  }
  // The match may be anywhere, so "a.7z.txt" and a folder "x.7z/" are refused too.
  if (relativePath.contains(QStringLiteral(".7z")))
    return QStringLiteral("it contains \".7z\", which the installer strips from every listed path");
  // Only the whole path counts: "video/brain.wmv" is accepted.
  if (relativePath == u"brain.wmv")
    return QStringLiteral("\"brain.wmv\" is the animation's place; name the video in the manifest's "
                          "\"animation\" instead");
  return {};
}

QList<ProductFile> ScanProductTree(const QString& folder, const QString& label) {
  const QDir root(folder);
  if (!root.exists()) throw PublishError(QStringLiteral("the module folder %1 does not exist").arg(folder));

  QList<ProductFile> files;
  // Hidden and system entries are included so that dot files are published and special files reach
  // the checks below instead of being passed over.
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString full = it.next();
    const QFileInfo info(full);
    const QString relative = root.relativeFilePath(full);
    const QString named = label + u'/' + relative;
    // Must precede the folder test: isDir() follows links, so a link to a folder would be skipped
    // without a message.
    if (info.isSymLink())
      throw PublishError(QStringLiteral("refused product path %1: it is a symbolic link; publish the file itself")
                             .arg(named));
    if (info.isDir()) continue;
    if (!info.isFile())
      throw PublishError(QStringLiteral("refused product path %1: it is not a regular file").arg(named));
    const QString problem = ProductPathProblem(relative);
    if (!problem.isEmpty()) throw PublishError(QStringLiteral("refused product path %1: %2").arg(named, problem));
    const bool executable = (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                   QFileDevice::ExeOther)) != 0;
    files.append({relative, full, info.size(), executable});
  }
  // The iterator promises no order; sorting makes the result the same on each run.
  std::sort(files.begin(), files.end(), [](const ProductFile& a, const ProductFile& b) { return a.path < b.path; });
  return files;
}

} // namespace solvane
