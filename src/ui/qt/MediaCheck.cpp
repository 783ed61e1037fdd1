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

void StartGStreamer() {
  GError* raw = nullptr;
  const bool started = gst_init_check(nullptr, nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!started)
    throw MediaPlayerError(QStringLiteral("GStreamer could not start: ") +
                           (error ? QString::fromUtf8(error->message) : QStringLiteral("unknown reason")));
}

} // namespace

QStringList MissingMediaElements(const ElementLookup& isInstalled) {
  QStringList missing;
  for (const char* name : {"playbin", "asfdemux"}) {
    if (!isInstalled(name))
      missing << QString::fromLatin1(name);
  }
  const char* const wmvDecoders[] = {"avdec_wmv3", "avdec_wmv2", "avdec_wmv1"};
  bool anyDecoder = false;
  for (const char* name : wmvDecoders)
    anyDecoder = anyDecoder || isInstalled(name);
  if (!anyDecoder)
    missing << QStringLiteral("a WMV decoder (avdec_wmv3, avdec_wmv2 or avdec_wmv1)");
  return missing;
}

bool GStreamerHasElement(const char* factoryName) {
  StartGStreamer();
  const std::unique_ptr<GstElementFactory, GObjectUnref> factory(gst_element_factory_find(factoryName));
  return factory != nullptr;
}

QString CheckedMediaPlayerVersion() {
  StartGStreamer();
  const QStringList missing = MissingMediaElements(GStreamerHasElement);
  if (!missing.isEmpty())
    throw MediaPlayerError(QStringLiteral("GStreamer lacks ") + missing.join(QStringLiteral(", ")) +
                           QStringLiteral(" (packages gstreamer1.0-plugins-base, gstreamer1.0-plugins-ugly, "
                                          "gstreamer1.0-libav)"));
  const std::unique_ptr<gchar, GFree> version(gst_version_string());
  return QString::fromUtf8(version.get());
}

bool MediaElementsReady() {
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
