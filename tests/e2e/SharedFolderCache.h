#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <functional>

namespace solvane::e2e {

// Folders made once and shared by the test processes of one build (ctest runs
// each test in a process of its own, several at once). Each folder is kept
// under a key that digests everything its content depends on, and is copied,
// never linked, to every test that asks for it: tests change what they are
// given.
class SharedFolderCache {
public:
  // How a maker's run went: its folder may be kept for the key, or serves
  // only this once (what it wrote no longer follows from the key alone), or
  // it failed and says why.
  enum class Made { Keep, UseOnce, Failed };
  // Writes the folder's content into the (empty) folder it is given.
  using Maker = std::function<Made(const QString& folder, QString* error)>;

  // `root` holds one folder per generation; the folders of other generations
  // (kept for another build of the programs that made them) are deleted.
  SharedFolderCache(const QString& root, const QByteArray& generation);

  // Copies the folder kept under `key` into `destination` (missing or empty),
  // making it with `make` first when none is kept yet. It is made into a
  // temporary folder and renamed into place under a lock on the key, so
  // processes asking for the same key at once wait for the one that makes it
  // and none sees half a folder. False, with a message, when it could not be
  // made or copied; nothing is kept then, nor when the maker says so.
  bool copyInto(const QByteArray& key, const QString& destination, const Maker& make, QString* error) const;

private:
  QString folder_;
};

// Adds what decides a tree's content to the hash: every folder and file below
// `folder` (sorted relative paths), each file's permissions and bytes. False
// when the tree holds anything else (a link, a device), which a copy would
// not carry over the same way.
bool AddTree(QCryptographicHash& hash, const QString& folder);

// Adds a text to the hash so that no two sequences of texts add the same bytes.
void AddField(QCryptographicHash& hash, const QByteArray& field);

// Adds a program's path, size and modification time: a rebuilt or updated
// program changes them. A program that is not there adds that it is not.
void AddProgramStamp(QCryptographicHash& hash, const QString& path);

} // namespace solvane::e2e
