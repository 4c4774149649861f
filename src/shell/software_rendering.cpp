/*
 * Probes OpenGL through a throwaway context and offscreen surface, then judges the renderer by its
 * name. An empty or software name sets two environment variables that later start-up code reads; a
 * GPU name leaves both untouched.
 */
#include "shell/software_rendering.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QtGlobal>

// Off by default, like the other categories (QT_LOGGING_RULES turns it on).
Q_LOGGING_CATEGORY(lcRendering, "velkor.rendering", QtWarningMsg)

namespace velkor::shell {

namespace {

// Empty stands for every failure here: no context, a surface that cannot be made current, or no
// name reported.
QString gl_renderer() {
  QOpenGLContext context;
  if (!context.create()) return {};
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface)) return {};
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  // Copied while the context is still current, since the driver owns the text.
  QString renderer = name ? QString::fromUtf8(name) : QString();
  context.doneCurrent();
  return renderer;
}

}  // namespace

// Matches substrings, so "llvmpipe (LLVM 15, 256 bits)" counts. An empty name gives false, hence
// the caller's separate check.
bool is_software_gl_renderer(const QString& renderer) {
  static const char* const kSoftware[] = {
      "llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader", "Microsoft Basic Render", "GDI Generic"};
  for (const char* name : kSoftware) {
    if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
  }
  return false;
}

QString choose_rendering() {
  const QString renderer = gl_renderer();
  if (!renderer.isEmpty() && !is_software_gl_renderer(renderer)) {
    qCInfo(lcRendering).noquote() << "OpenGL by" << renderer << "- drawing on the GPU";
    return renderer;
  }
  qCInfo(lcRendering).noquote() << "OpenGL by" << (renderer.isEmpty() ? QStringLiteral("nothing") : renderer)
                                << "- drawing in software";
  // Read by Qt Quick when its first window is made, and by the web view's
  // engine when it starts.
  qputenv("QT_QUICK_BACKEND", "software");
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--disable-gpu")) {
    // Flags already set are kept: "--foo" becomes "--foo --disable-gpu".
    if (!flags.isEmpty()) flags += ' ';
    flags += "--disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  }
  return renderer;
}

}  // namespace velkor::shell
