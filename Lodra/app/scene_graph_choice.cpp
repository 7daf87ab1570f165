#include "Lodra/app/scene_graph_choice.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>

#include <X11/Xlib.h>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace lodra {

GraphicsFacts graphicsFacts()
{
    GraphicsFacts facts;
    const QByteArray forced = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    facts.softwareForced = !forced.isEmpty() && forced != "0" && forced.compare("false", Qt::CaseInsensitive) != 0;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return facts;
    facts.x11 = true;
    int extensions = 0;
    char** names = XListExtensions(display, &extensions);
    for (int i = 0; i < extensions; ++i) {
        const QByteArray name(names[i]);
        if (name == "DRI3" || name == "DRI2" || name == "NV-GLX")
            facts.acceleratedGlx = true;
    }
    if (names)
        XFreeExtensionList(names);
    return facts;
}

bool preferSoftwareRendering(const GraphicsFacts& facts)
{
    return facts.softwareForced || (facts.x11 && !facts.acceleratedGlx);
}

bool chooseSceneGraphBackend()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return false;
    if (!preferSoftwareRendering(graphicsFacts()))
        return false;
    qCInfo(lcApp) << "[app] no graphics hardware behind OpenGL: Qt Quick's software renderer draws the window";
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

} // namespace lodra
