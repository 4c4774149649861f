#pragma once
// Where OpenGL is only a software rasterizer (no GPU driver: a virtual
// machine, a remote desktop, a test display), drawing the web view through
// it costs several times what the recording itself does: every camera frame
// shown repaints the whole window through emulated GL, twice. There the web
// view and the window draw in software instead, which is far cheaper on the
// processor; with a real GPU nothing changes.
#include <QString>

namespace velkor::shell {

// True for the GL renderer names of software rasterizers (Mesa's llvmpipe,
// softpipe and swrast, SwiftShader, Windows' basic render driver).
bool is_software_gl_renderer(const QString& renderer);

// Asks the system's OpenGL who renders; on a software rasterizer (or no
// OpenGL at all) switches the web view and the window to software drawing.
// Must run after the application object exists and before the web view's
// engine starts (the first profile). Answers the renderer's name.
QString choose_rendering();

}  // namespace velkor::shell
