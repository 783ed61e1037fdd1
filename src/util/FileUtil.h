#pragma once

#include "util/AppError.h"

#include <QString>
#include <QStringList>

class QSaveFile;

namespace solvane {

// Raised when a text file cannot be written; the old file, if any, is intact.
class FileWriteError : public AppError {
public:
  using AppError::AppError;
};

// Encodings for text files. Ansi is Windows-1252 and has no byte-order mark;
// the Unicode encodings are written with theirs.
enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Ansi };

// The folder with one "/" at its end (added when missing). An empty folder
// stays empty: it names no folder, and "/" would name the root.
QString WithSlash(QString folder);

// Size in bytes of the file at Path, 0 for a folder, -1 when nothing is there.
qint64 GetFileSizeByName(const QString& Path);

// Decodes bytes by their byte-order mark (UTF-8, UTF-16 LE or BE, the mark
// dropped); without one every byte is one Windows-1252 character.
QString DecodeByByteOrderMark(const QByteArray& bytes);

// Splits a text into lines at CR LF, LF or CR. A line break at the very end
// does not start another line, so "a\r\nb" and "a\r\nb\r\n" give the same lines.
QStringList SplitTextLines(const QString& text);

// The lines of a text, each followed by CR LF.
QString JoinLinesCrLf(const QStringList& lines);

// Writes the text's lines, each followed by CR LF, in Encoding with its
// byte-order mark first, replacing the file. The bytes go to a temporary file
// beside it that is then renamed over the old one, so a failed write never
// leaves a half-written file. Throws FileWriteError on failure. It does not
// check whether another program holds the file: SaveTextFile (platform/) does.
void WriteTextFile(const QString& Path, const QString& Text, TextEncoding Encoding);

// Writes Bytes in place of the file at Path the same way: through a temporary
// file beside it, flushed before it is renamed over the old one, so a full
// drive leaves the old file as it was. Throws FileWriteError on failure.
void WriteBytesFile(const QString& Path, const QByteArray& Bytes);

// Flushes a QSaveFile and commits it; on a failed flush the temporary file is
// dropped and the old file stays. QSaveFile::commit alone may rename an empty
// or cut file into place when the last buffered bytes could not be written.
// Error, when given, receives the reason of a failure.
bool FlushAndCommit(QSaveFile& File, QString* Error = nullptr);

// The text of the Qt resource ":/<Type>/<Name>" as lines each followed by
// CR LF. Name and type are matched ignoring letter case, as resource names are
// on Windows ("Report"/"HTML" finds ":/HTML/REPORT"). A byte-order mark
// (UTF-8, UTF-16 LE or BE) selects the encoding, otherwise Windows-1252 is
// used. Empty text when there is no such resource.
QString ReadResourceText(const QString& Name, const QString& Type);

} // namespace solvane
