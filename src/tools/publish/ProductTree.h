#pragma once

#include <QList>
#include <QString>

namespace solvane {

// One file of the product as it will lie below the installer's target folder.
struct ProductFile {
  QString path;   // relative to the target folder, "/" between parts
  QString source; // the file in the product folder
  qint64 size = 0;
  bool executable = false; // any execute bit set: the archives keep it
};

// Why the installer could not handle a file published at `relativePath`, or
// empty when it can. The download plan lower-cases every listed path and
// strips every ".7z" from it, the worker appends the path to an address
// unchanged and the file lists are read byte per character without decoding
// entities; so a path must be lower case, plain ASCII without characters
// that change an address or a list, free of ".7z", and must not take the
// animation's place "brain.wmv".
QString ProductPathProblem(const QString& relativePath);

// Every file below `folder`, its path relative to `folder`, sorted by path.
// Throws PublishError when a path fails ProductPathProblem (the message names
// it as `label` + "/" + the path), for a symbolic link or anything else that
// is not a regular file or folder, and when the folder cannot be listed.
QList<ProductFile> ScanProductTree(const QString& folder, const QString& label);

} // namespace solvane
