/*
 * Builds the trees and archives the extraction tests start from, and checks what came out of them.
 * Sample files go through one writing helper and use fixed seeds, so runs are repeatable.
 * Comparison lists both roots first, and the trailing slash in a listing then decides which names
 * are opened as files. Archives come either from an external tool run as a process or from
 * libarchive in this process. Trouble is reported as gtest failures, so a caller that must not go
 * on has to check for them.
 */
#include "ArchiveFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

namespace solvane::test {

namespace {

qint64 WriteFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions extra = {}) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
  f.close();
  // Added to the bits the file was created with, so it stays readable and writable as the umask
  // allows.
  if (extra) f.setPermissions(f.permissions() | extra);
  return bytes.size();
}

} // namespace

QByteArray RandomBytes(qsizetype size, quint32 seed) {
  QRandomGenerator generator(seed);
  QByteArray bytes(size, Qt::Uninitialized);
  // One generator step per byte, so a shorter run with the same seed is a prefix of a longer one.
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char(generator.generate() & 0xFF);
  return bytes;
}

qint64 MakeSampleTree(const QString& root) {
  QByteArray text;
  for (int i = 0; text.size() < 200 * 1024; ++i) text += "line " + QByteArray::number(i) + " of a plain text file\n";
  qint64 total = 0;
  total += WriteFile(root + "/readme.txt", text);
  total += WriteFile(root + "/data/random.bin", RandomBytes(300 * 1024, 7));
  total += WriteFile(root + "/data/deeper/still/small.txt", "small\n");
  total += WriteFile(root + "/empty.txt", QByteArray());
  // Sizes count UTF-8 bytes: this content is 11 characters but adds 13 to the total.
  total += WriteFile(root + QString::fromUtf8("/Ação/çedilha é ñ.txt"), "acentuação\n");
  total += WriteFile(root + QString::fromUtf8("/Ação/Ünïcödé/ÿ.bin"), RandomBytes(4096, 11));
  total += WriteFile(root + "/bin/run.sh", "#!/bin/sh\necho run\n",
                     QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
  QDir().mkpath(root + "/empty folder");
  return total;
}

QStringList TreeListing(const QString& root) {
  QStringList names;
  // Hidden and System make stray dot files and special files show up as differences too.
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  const QDir base(root);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    QString name = base.relativeFilePath(info.filePath());
    // isDir() follows links, so a link to a folder is excluded here and listed without the slash.
    if (info.isDir() && !info.isSymLink()) name += u'/';
    names.append(name);
  }
  // The iterator promises no order; unsorted lists of equal trees could differ.
  names.sort();
  return names;
}

void ExpectSameTree(const QString& expectedRoot, const QString& actualRoot) {
  const QStringList expected = TreeListing(expectedRoot);
  const QStringList actual = TreeListing(actualRoot);
  EXPECT_EQ(expected, actual);
  const QFileDevice::Permissions exec = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  for (const QString& name : expected) {
    // A missing file is already reported by the list comparison above.
    if (name.endsWith(u'/') || !actual.contains(name)) continue;
    SCOPED_TRACE(name.toStdString());
    QFile a(expectedRoot + u'/' + name), b(actualRoot + u'/' + name);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    // Compared as a bool so that a mismatch doesn't print whole files into the log.
    EXPECT_TRUE(a.readAll() == b.readAll()) << "contents differ";
    EXPECT_EQ(a.permissions() & exec, b.permissions() & exec);
  }
}

QString FindTool(const QString& name) { return QStandardPaths::findExecutable(name); }

bool RunTool(const QString& program, const QStringList& arguments, const QString& workDir) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(workDir);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // Waits at most two minutes; false also covers a program that could not be started.
  const bool done = process.waitForFinished(120000);
  const QByteArray output = process.readAll();
  if (!done) process.kill();
  // The exit code means nothing after a crash, so the exit status is checked first.
  const bool ok = done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  EXPECT_TRUE(ok) << program.toStdString() << " " << arguments.join(' ').toStdString() << "\n" << output.toStdString();
  return ok;
}

void WriteSevenZipWithLibarchive(const QString& path, const std::vector<HostileItem>& items) {
  // A failed ASSERT returns early, and these deleters then release the libarchive objects.
  struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
  };
  QDir().mkpath(QFileInfo(path).absolutePath());
  std::unique_ptr<archive, WriteFree> writer(archive_write_new());
  ASSERT_EQ(archive_write_set_format_7zip(writer.get()), ARCHIVE_OK);
  ASSERT_EQ(archive_write_set_format_option(writer.get(), "7zip", "compression", "lzma2"), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()), ARCHIVE_OK)
      << archive_error_string(writer.get());
  for (const HostileItem& item : items) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_copy_pathname(entry.get(), item.name.constData());
    archive_entry_set_filetype(entry.get(), item.type);
    archive_entry_set_perm(entry.get(), item.perm);
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    if (item.type == AE_IFLNK) archive_entry_copy_symlink(entry.get(), item.linkTarget.constData());
    // The size has to be known before the header is written, as libarchive takes no more data than
    // declared.
    if (item.type == AE_IFREG) archive_entry_set_size(entry.get(), item.data.size());
    ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK) << archive_error_string(writer.get());
    if (item.type == AE_IFREG && !item.data.isEmpty()) {
      ASSERT_EQ(archive_write_data(writer.get(), item.data.constData(), size_t(item.data.size())), item.data.size());
    }
  }
  // Closing writes the end header; done explicitly because the deleter would drop its error.
  ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK) << archive_error_string(writer.get());
}

} // namespace solvane::test
