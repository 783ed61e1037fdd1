/*
 * Turns a product folder into a published channel: it plans the paths and archives, builds the
 * archives on worker threads, then writes the documents that describe them. Publish checks the
 * options and hands over to ChannelBuild, whose Run fixes the order of the steps. Planning fills
 * the path registry and the job list, building adds sizes and digests to those jobs, and the file
 * lists and the catalogue read them back, so these stages cannot be swapped. At the end the
 * registry decides which files in the channel's folders stay. A private key adds SHA-256 values
 * and a signature along the same path.
 */
#include "tools/publish/Publisher.h"

#include "tools/publish/ChannelDocuments.h"
#include "tools/publish/ChannelLayout.h"
#include "tools/publish/ChannelOutput.h"
#include "tools/publish/ModulePlan.h"
#include "tools/publish/ProductManifest.h"
#include "tools/publish/ProductWarnings.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/SevenZipWriter.h"
#include "catalog/Signature.h"
#include "util/FileMD5.h"
#include "util/FileUtil.h"
#include "util/Sha256.h"
#include "util/WorkerPool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace solvane {
namespace {

// A file that cannot be opened throws, so it is never mistaken for an empty one when contents are
// compared or published.
QByteArray ReadWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw PublishError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
  return file.readAll();
}

// productDir must end in a slash, because the name is simply appended. The result carries the
// fixed AnimationFileName() as its path, so whatever file name the manifest gives, the archive
// stores the animation under the one name.
ProductFile AnimationFile(const QString& productDir, const QString& name) {
  const QFileInfo info(productDir + name);
  if (info.isSymLink() || !info.isFile())
    throw PublishError(QStringLiteral("the animation %1 is missing or not a regular file; the installer always "
                                      "fetches brain.wmv.7z")
                           .arg(info.filePath()));
  return {AnimationFileName(), info.filePath(), info.size(), false};
}

// One archive to build and the folders it goes to.
struct ArchiveJob {
  // Relative to the install and update folders; also the key under which archiveIndex_ finds the
  // job.
  QString path;
  // Combination of the kInstall and kUpdate flags: the folders that receive a copy.
  int places = 0;
  QList<ArchiveItem> items;
  // Sum of the unpacked file sizes. It orders the builds and later becomes the unpacked size in
  // the catalogue.
  qint64 inputBytes = 0;
  bool digest = false; // a single-file archive whose file's digest the lists carry
  // Results.
  qint64 size = 0;
  // Of the single source file, not of the archive; stays empty unless `digest` is set.
  QString MD5;
  QString SHA256; // of the archive, in a signed channel
};

void CheckOptions(const PublishOptions& o) {
  // The first character may not be a dot and a slash is not allowed at all, so "v1.2" passes while
  // ".hidden" and "a/b" are refused. The name is later joined into the paths of folders that get
  // pruned.
  static const QRegularExpression kChannel(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
  if (!kChannel.match(o.channel).hasMatch() || o.channel == u"." || o.channel == u"..")
    throw PublishError(QStringLiteral("the channel \"%1\" must be one folder name of letters, digits, \".\", \"_\" "
                                      "or \"-\"")
                           .arg(o.channel));
  if (o.level < 0 || o.level > 9) throw PublishError(QStringLiteral("the compression level must be 0 to 9"));
  // A key that cannot sign is refused before any archive is built.
  if (!o.privateKey.isEmpty()) {
    try {
      (void)SignDetached(o.privateKey, {});
    } catch (const SignatureError& e) {
      throw PublishError(QStringLiteral("the private key given with --key cannot sign: ") + e.message());
    }
  }
  if (o.productDir.isEmpty() || o.outDir.isEmpty())
    throw PublishError(QStringLiteral("a product folder and an output folder are needed"));
  // The channel's folders are pruned, which would take a media folder inside them.
  if (!o.mediaDir.isEmpty()) {
    const QString media = WithSlash(QDir(o.mediaDir).absolutePath());
    // Both paths end in a slash so that only whole folder names match: with /srv as output and
    // "release" as channel, /srv/release-media/ is accepted and /srv/release/media/ is refused.
    const QString channel = WithSlash(QDir(o.outDir).absolutePath()) + o.channel + u'/';
    if (media.startsWith(channel))
      throw PublishError(QStringLiteral("the media folder %1 may not lie inside the channel folder %2").arg(media, channel));
  }
}

// An LZMA2 encoder at the default level holds about 100 MiB, so by default
// no more than four run at once.
int ArchiveThreads(int requested) {
  if (requested > 0) return requested;
  // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1 thread,
  // while 16 processors give 4.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

QString ChosenVersion(const PublishOptions& o, const ProductManifest& manifest) {
  // Only an empty value passes the choice on. A malformed version in the options is refused below,
  // not replaced by the manifest's.
  const QString version = !o.version.isEmpty()            ? o.version
                          : !manifest.version.isEmpty() ? manifest.version
                                                          : o.fallbackVersion;
  if (!IsFourPartVersion(version))
    throw PublishError(QStringLiteral("the installer version \"%1\" is not four dot-separated numbers").arg(version));
  return version;
}

// The publish itself: plan and check everything, build the archives, then
// write the documents that describe them.
class ChannelBuild {
public:
  ChannelBuild(const PublishOptions& o, const PublishProgress& progress)
      : o_(o), productDir_(WithSlash(QDir(o.productDir).absolutePath())),
        outDir_(WithSlash(QDir(o.outDir).absolutePath())),
        installDir_(outDir_ + o.channel + QStringLiteral("/install/")),
        updateDir_(outDir_ + o.channel + QStringLiteral("/update/")),
        sink_(installDir_, updateDir_, o.mediaDir.isEmpty() ? QString() : WithSlash(QDir(o.mediaDir).absolutePath()),
              progress) {}

  PublishReport Run() {
    const ProductManifest manifest = LoadProductManifest(productDir_);
    version_ = ChosenVersion(o_, manifest);
    animation_ = AnimationFile(productDir_, manifest.animation);
    for (const ModuleSpec& def : manifest.modules) modules_.append(PlanModule(productDir_, def));
    // Must come before PlanArchives, which makes one update archive per entry of the uniqueFiles_
    // list filled here.
    CheckSharedPaths();
    QStringList folders = QDir(productDir_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // section() keeps the part before the first slash: "media/brain.wmv" takes "media" off the
    // list, so it is not treated as a folder that no module names.
    folders.removeAll(manifest.animation.section(u'/', 0, 0));  // a folder that holds the animation
    QStringList warnings = ProductWarnings(modules_, version_, o_.fallbackVersion, folders);
    // Reads the catalogue path in the install folder, so it has to run before WriteDocuments puts
    // the new catalogue there.
    if (Signed()) terms_ = ChooseSignedTerms(TermsToday(), installDir_ + CatalogFileName(), warnings);
    PlanArchives();
    PlanDocuments();

    // Archives are built beside the output, so a large one never sits in
    // memory; the folder goes when the build ends, however it ends.
    if (QDir().mkpath(outDir_)) staging_.emplace(outDir_ + QStringLiteral(".solvane-publish-XXXXXX"));
    // staging_ is still empty when the output folder could not be made, so both failures end here.
    if (!staging_ || !staging_->isValid())
      throw PublishError(QStringLiteral("cannot create a working folder in %1").arg(outDir_));
    BuildArchives();
    // The archives have been copied to their places by now, so the working folder can go before
    // the documents are written.
    staging_.reset();
    WriteDocuments();
    // Lies directly in the output folder, above the channel, so all channels below that folder
    // share this one file and the latest publish sets it.
    sink_.WriteOne(outDir_ + MaintenanceFileName(), MaintenanceText(o_.blocked, o_.reason));
    // Runs after the new documents are in place. What stays is decided by the registry alone, so a
    // new kind of output must also be reserved in the planning steps or it counts as stale here.
    sink_.Removed(PruneFolder(installDir_, registry_.PathsIn(kInstall)));
    sink_.Removed(PruneFolder(updateDir_, registry_.PathsIn(kUpdate)));

    PublishReport report = sink_.Finish();
    report.version = version_;
    report.warnings = warnings;
    return report;
  }

private:
  // One installed path, one update archive: a path that two modules share
  // must carry the same bytes in both.
  void CheckSharedPaths() {
    // Installed path to the first module that holds it, together with that module's file.
    QMap<QString, QPair<QString, ProductFile>> seen;
    for (const ModulePlan& m : modules_) {
      for (const ProductFile& f : m.files) {
        const auto found = seen.constFind(f.path);
        if (found == seen.constEnd()) {
          seen.insert(f.path, {m.def.name, f});
          uniqueFiles_.append(f);
          continue;
        }
        // The execute bit counts as content too, because it is stored in the archive as the file's
        // mode.
        if (ReadWhole(found->second.source) != ReadWhole(f.source) ||
            found->second.executable != f.executable)
          throw PublishError(QStringLiteral("modules %1 and %2 both hold %3, with different contents")
                                 .arg(found->first, m.def.name, f.path));
      }
    }
    // Sorting by path makes the order of the update archives independent of the order of the
    // modules.
    std::sort(uniqueFiles_.begin(), uniqueFiles_.end(),
              [](const ProductFile& a, const ProductFile& b) { return a.path < b.path; });
  }

  void AddArchive(const QString& path, int places, const QString& what, const QList<ProductFile>& files,
                  bool digest) {
    registry_.Reserve(path, places, what);
    ArchiveJob job{path, places, {}, 0, digest, 0, {}, {}};
    for (const ProductFile& f : files) {
      job.items.append({f.path, f.source, f.executable});
      job.inputBytes += f.size;
    }
    // Taken before the push, so the current size is the index the new job is about to get: 0 for
    // the first archive.
    archiveIndex_.insert(path, jobs_.size());
    jobs_.push_back(std::move(job));
  }

  // Plans three groups of archives. Two modules with two languages each and five distinct files
  // give 1 animation archive, 4 module archives and 5 update archives, 10 jobs in all. Module
  // archives ask for no digest, since the digest is taken from a job's first item alone.
  void PlanArchives() {
    AddArchive(AnimationArchiveName(), kInstall | kUpdate, QStringLiteral("the animation archive"), {animation_},
               true);
    for (const ModulePlan& m : modules_)
      for (const QString& code : m.def.languages)
        AddArchive(ModuleArchiveName(m.def.name, code), kInstall,
                   QStringLiteral("the %1 archive of module %2").arg(code, m.def.name), m.byLanguage.value(code),
                   false);
    for (const ProductFile& f : uniqueFiles_)
      AddArchive(FileArchivePath(f.path), kUpdate, QStringLiteral("the update archive of %1").arg(f.path), {f}, true);
  }

  // Has to reserve the same paths under the same conditions as WriteDocuments writes them. In an
  // unsigned channel the signature is not reserved, so one left by an earlier signed publish is
  // pruned.
  void PlanDocuments() {
    const auto reserve = [this](const QString& path, int places, const QString& what) {
      registry_.Reserve(path, places, what);
    };
    reserve(CatalogFileName(), kInstall | kUpdate, QStringLiteral("the catalogue"));
    if (Signed())
      reserve(CatalogSignatureFileName(), kInstall | kUpdate, QStringLiteral("the catalogue's signature"));
    reserve(InstallVersionFileName(), kInstall | kUpdate, QStringLiteral("the installer version"));
    for (const ModulePlan& m : modules_) {
      for (const QString& code : m.def.languages)
        reserve(FileListPath(m.def.name, m.def.group, code), kUpdate,
                QStringLiteral("the %1 file list of module %2").arg(code, m.def.name));
      const QString icon = IconSource(m);
      if (!icon.isEmpty())
        reserve(ServedIconPath(m.def.name, m.def.group), kInstall | kUpdate,
                QStringLiteral("the icon of module %1").arg(m.def.name));
    }
  }

  // The module's icon in its own folder, or empty when it has none.
  static QString IconSource(const ModulePlan& m) {
    const QString installed = InstalledIconPath(m.def.name, m.def.group);
    if (installed.isEmpty()) return {};
    for (const ProductFile& f : m.files)
      if (f.path == installed) return f.source;
    return {};
  }

  void BuildArchives() {
    // Largest first, so one big archive does not start last and run alone.
    std::vector<std::size_t> order(jobs_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts indices and leaves jobs_ itself alone, because archiveIndex_ refers to positions in
    // it. Jobs of equal size keep their planned order.
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return jobs_[a].inputBytes > jobs_[b].inputBytes; });
    // Each thread fills in only its own job; nothing else is shared but the sink.
    RunParallel(static_cast<qsizetype>(order.size()), ArchiveThreads(o_.jobs), [this, &order](qsizetype i) {
      ArchiveJob& job = jobs_[order[static_cast<std::size_t>(i)]];
      // Named by job index, such as 7.7z, which is unique and avoids the subfolders that a job's
      // path may contain.
      const QString staged = staging_->filePath(QStringLiteral("%1.7z").arg(order[static_cast<std::size_t>(i)]));
      WriteSevenZip(job.items, staged, o_.level);
      job.size = QFileInfo(staged).size();
      if (Signed()) {
        job.SHA256 = FileSHA256(staged);
        if (job.SHA256.isEmpty()) throw PublishError(QStringLiteral("cannot compute the SHA-256 of %1").arg(job.path));
      }
      if (job.digest) {
        // The digest covers the unpacked source file, whereas `size` and `SHA256` above describe
        // the archive.
        job.MD5 = FileMD5(job.items.front().source);
        static const QRegularExpression kDigest(QStringLiteral("^[0-9A-F]{32}$"));
        // FileMD5 returns text, so anything other than 32 upper-case hex digits is treated as a
        // failure and shown in the message.
        if (!kDigest.match(job.MD5).hasMatch())
          throw PublishError(QStringLiteral("cannot compute the digest of %1: %2").arg(job.items.front().source, job.MD5));
      }
      sink_.Copy(staged, job.path, job.places);
      // Removed at once, so the working folder holds little more than the archives still being
      // built.
      QFile::remove(staged);
    });
  }

  // Takes only paths that PlanArchives added: QMap::value gives 0 for an unknown key, and index 0
  // is the animation's job.
  const ArchiveJob& Archive(const QString& path) const { return jobs_.at(archiveIndex_.value(path)); }

  // The repair plan takes the animation's digest and size from an entry in
  // one of the lists it reads. Per language, that is the first module the
  // installation of that language installs (listed for installation,
  // selected), so exactly one list read by every repair carries it.
  const ModulePlan* AnimationListModule(const QString& code) const {
    for (const ModulePlan& m : modules_)
      if (m.def.installation && m.def.selected && m.def.languages.contains(code)) return &m;
    return nullptr;
  }

  QByteArray FileList(const ModulePlan& m, const QString& code) const {
    QList<FileListEntry> entries;
    // Compares addresses, so `m` must be the element of modules_ itself and not a copy. If no
    // module qualifies for the language, the pointer is null and no list gets the entry.
    if (&m == AnimationListModule(code)) {
      const ArchiveJob& brain = Archive(AnimationArchiveName());
      entries.append({AnimationArchiveName(), brain.size, QStringLiteral("FILE"), brain.MD5, brain.SHA256});
    }
    for (const ProductFile& f : m.byLanguage.value(code)) {
      const ArchiveJob& archive = Archive(FileArchivePath(f.path));
      const QString format = m.def.dbFiles.contains(f.path) ? QStringLiteral("DB") : QStringLiteral("FILE");
      // Size and SHA-256 describe the archive to fetch, the MD5 the file inside it. The SHA-256 is
      // empty in an unsigned channel.
      entries.append({archive.path, archive.size, format, archive.MD5, archive.SHA256});
    }
    return FileListText(entries);
  }

  void WriteDocuments() {
    QList<CatalogModule> catalogue;
    for (const ModulePlan& m : modules_) {
      CatalogModule entry{m.def, {}, {}, {}, {}, {}, {}};
      for (const QString& code : m.def.languages) {
        const ArchiveJob& archive = Archive(ModuleArchiveName(m.def.name, code));
        entry.archiveSizes.insert(code, archive.size);
        entry.unpackedSizes.insert(code, archive.inputBytes);
        // Built once, so the bytes hashed below are the very bytes written.
        const QByteArray list = FileList(m, code);
        if (Signed()) {
          entry.archiveSHA256.insert(code, archive.SHA256);
          entry.fileListSHA256.insert(code, BytesSHA256(list));
        }
        sink_.Write(FileListPath(m.def.name, m.def.group, code), kUpdate, list);
      }
      const QString icon = IconSource(m);
      if (!icon.isEmpty()) {
        const QByteArray picture = ReadWhole(icon);
        if (Signed()) entry.iconSHA256 = BytesSHA256(picture);
        entry.iconPath = ServedIconPath(m.def.name, m.def.group);
        sink_.Write(ServedIconPath(m.def.name, m.def.group), kInstall | kUpdate, picture);
      }
      catalogue.append(entry);
    }
    // The catalogue last: a client that reads it finds everything it names.
    sink_.Write(InstallVersionFileName(), kInstall | kUpdate, InstallVersionText(version_));
    // The terms are part of the catalogue's text, so the signature made from these bytes covers
    // sequence, expiry and rotations as well.
    const QByteArray catalogText =
        CatalogText(catalogue, Signed() ? Archive(AnimationArchiveName()).SHA256 : QString(),
                      Archive(AnimationArchiveName()).inputBytes, Signed() ? SignedTermsText(terms_) : QByteArray());
    if (Signed()) {
      // The signature first, then the catalogue: a client reading a new
      // catalogue finds its signature.
      try {
        sink_.Write(CatalogSignatureFileName(), kInstall | kUpdate, SignDetached(o_.privateKey, catalogText));
      } catch (const SignatureError& e) {
        throw PublishError(e.message());
      }
    }
    sink_.Write(CatalogFileName(), kInstall | kUpdate, catalogText);
  }

  bool Signed() const { return !o_.privateKey.isEmpty(); }

  TermsChoice TermsToday() const {
    // Works on a copy, so the caller's options keep their empty date.
    TermsChoice choice = o_.terms;
    if (!choice.today.isValid()) choice.today = QDateTime::currentDateTimeUtc().date();
    return choice;
  }

  const PublishOptions& o_;
  // Members are initialised in this order: installDir_ and updateDir_ are built from outDir_, and
  // sink_ takes both, so the declarations must not be rearranged.
  const QString productDir_, outDir_, installDir_, updateDir_;
  OutputSink sink_;
  std::optional<QTemporaryDir> staging_;
  QString version_;
  ProductFile animation_;
  QList<ModulePlan> modules_;
  QList<ProductFile> uniqueFiles_;
  PathRegistry registry_;
  std::vector<ArchiveJob> jobs_;
  // Archive path to its position in jobs_.
  QMap<QString, std::size_t> archiveIndex_;
  SignedTerms terms_;
};

} // namespace

PublishReport Publish(const PublishOptions& options, const PublishProgress& progress) {
  // Comes first because the constructor already joins the channel name into the folder paths.
  CheckOptions(options);
  return ChannelBuild(options, progress).Run();
}

} // namespace solvane
