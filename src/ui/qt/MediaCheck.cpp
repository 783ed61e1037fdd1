/*
 * Finds out whether GStreamer can play the animation's video and words the message when it cannot.
 * One walk over a table of needed elements yields the missing parts and the packages, and the
 * message joins both; the lookup is a parameter, so these functions do not touch GStreamer
 * themselves. GStreamerHasElement is the lookup for the running process, which
 * CheckedMediaPlayerVersion passes in before it returns a version or throws.
 */
#include <gst/gst.h>

#include "ui/qt/MediaCheck.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

namespace solvane::ui {
namespace {

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
  void operator()(GstElementFactory* factory) const { gst_object_unref(factory); }
};
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

// Runs before each use of the library here. Repeated calls are fine, since gst_init_check does
// nothing more once GStreamer is initialised.
void StartGStreamer() {
  GError* raw = nullptr;
  const bool started = gst_init_check(nullptr, nullptr, &raw);
  // Takes ownership before the throw, so the error is freed on both paths; it may be null, hence
  // the fallback text.
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!started)
    throw MediaPlayerError(QStringLiteral("GStreamer could not start: ") +
                           (error ? QString::fromUtf8(error->message) : QStringLiteral("unknown reason")));
}

} // namespace

namespace {

// The elements the animation needs, each with the Debian and Ubuntu package
// that installs it; one of the alternatives of a row is enough.
struct NeededElement {
  QStringList alternatives;
  const char* what;     // how the message names it
  const char* package;  // the package that brings it
};

const NeededElement kNeeded[] = {
    {{QStringLiteral("playbin")}, "playbin", "gstreamer1.0-plugins-base"},
    {{QStringLiteral("asfdemux")}, "asfdemux", "gstreamer1.0-plugins-ugly"},
    {{QStringLiteral("avdec_wmv3"), QStringLiteral("avdec_wmv2"), QStringLiteral("avdec_wmv1")},
     "a WMV decoder (avdec_wmv3, avdec_wmv2 or avdec_wmv1)", "gstreamer1.0-libav"},
};

// Calls take once for each row without an installed alternative, in table order. A row's lookups
// stop at the first hit: with avdec_wmv3 present, the other two decoders are not asked for.
template <typename Take>
void ForEachMissing(const ElementLookup& isInstalled, Take take) {
  for (const NeededElement& needed : kNeeded) {
    bool present = false;
    for (const QString& name : needed.alternatives)
      present = present || isInstalled(name.toLatin1().constData());
    if (!present)
      take(needed);
  }
}

} // namespace

QStringList MissingMediaElements(const ElementLookup& isInstalled) {
  QStringList missing;
  ForEachMissing(isInstalled, [&](const NeededElement& e) { missing << QString::fromLatin1(e.what); });
  return missing;
}

QStringList MissingMediaPackages(const ElementLookup& isInstalled) {
  QStringList packages;
  ForEachMissing(isInstalled, [&](const NeededElement& e) {
    const QString package = QString::fromLatin1(e.package);
    // Rows may share a package, which the install command should name once.
    if (!packages.contains(package))
      packages << package;
  });
  return packages;
}

QString MissingMediaMessage(const ElementLookup& isInstalled) {
  const QStringList missing = MissingMediaElements(isInstalled);
  if (missing.isEmpty())
    return {};
  const QStringList packages = MissingMediaPackages(isInstalled);
  // The arg call applies to the second literal alone. Without asfdemux and a WMV decoder, %1
  // becomes "s", %2 the two packages with a comma and %3 the same two with a space, as apt-get
  // expects them.
  return QStringLiteral("GStreamer lacks ") + missing.join(QStringLiteral(", ")) +
         QStringLiteral(". On Linux install the package%1 %2 (for example: sudo apt-get install %3).")
             .arg(packages.size() > 1 ? QStringLiteral("s") : QString(), packages.join(QStringLiteral(", ")),
                  packages.join(u' '));
}

bool GStreamerHasElement(const char* factoryName) {
  StartGStreamer();
  // The find call returns a reference that the caller owns; the pointer drops it on return and
  // skips the deleter for null.
  const std::unique_ptr<GstElementFactory, GObjectUnref> factory(gst_element_factory_find(factoryName));
  return factory != nullptr;
}

QString CheckedMediaPlayerVersion() {
  StartGStreamer();
  const QString missing = MissingMediaMessage(GStreamerHasElement);
  if (!missing.isEmpty())
    throw MediaPlayerError(missing);
  const std::unique_ptr<gchar, GFree> version(gst_version_string());
  return QString::fromUtf8(version.get());
}

bool MediaElementsReady() {
  // Turns only MediaPlayerError into false; other exceptions pass through.
  try {
    CheckedMediaPlayerVersion();
    return true;
  } catch (const MediaPlayerError&) {
    return false;
  }
}

void UseGStreamerMediaBackend() {
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

} // namespace solvane::ui
