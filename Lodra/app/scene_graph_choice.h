#pragma once
// Which renderer Qt Quick draws the windows with. OpenGL by default; but
// where OpenGL has no graphics hardware behind it (Mesa's llvmpipe: an X
// server without DRI such as Xvfb, a remote desktop, a virtual machine
// without a GPU, LIBGL_ALWAYS_SOFTWARE) it redraws the whole window on the
// processor for every frame, even for a small animation. Qt Quick's
// software renderer redraws only what changed: it is chosen there.
namespace lodra {

// What the X server and the environment say about hardware OpenGL: the
// extensions an accelerated GLX comes with ("DRI3", "DRI2", NVIDIA's
// "NV-GLX") and LIBGL_ALWAYS_SOFTWARE.
struct GraphicsFacts {
    bool x11 = false; // the windows are on an X server
    bool acceleratedGlx = false;
    bool softwareForced = false;
};
[[nodiscard]] GraphicsFacts graphicsFacts();

// Whether Qt Quick's software renderer serves better than OpenGL.
[[nodiscard]] bool preferSoftwareRendering(const GraphicsFacts& facts);

// Before the first window: picks the software renderer when
// preferSoftwareRendering says so, unless QT_QUICK_BACKEND or
// QSG_RHI_BACKEND chose one. Needs the application object. Returns whether
// it picked the software renderer.
bool chooseSceneGraphBackend();

} // namespace lodra
