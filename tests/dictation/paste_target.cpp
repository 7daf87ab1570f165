// A Qt window holding one focused text field, in a process of its own, for
// the paste and hotkey tests. It reports on stdout, one line each:
//   WINDOW:<X window id>   once shown
//   ACTIVE:<true|false>    when it gains or loses activation
//   KEY:<X key code>       for every key press it receives
//   TEXT:<URI-encoded>     whenever the field's text changes
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace {

void print(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class KeyReporter final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            print(QStringLiteral("KEY:%1").arg(static_cast<QKeyEvent*>(event)->nativeScanCode()));
        return QObject::eventFilter(watched, event);
    }
};

const char* qml = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 480; height: 120; visible: true; title: "paste target"
    onActiveChanged: console.log("ACTIVE:" + active)
    TextField {
        anchors.fill: parent
        focus: true
        onTextChanged: console.log("TEXT:" + encodeURIComponent(text))
    }
}
)";

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtDebugMsg)
            print(message);
        else
            std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    });
    QQmlApplicationEngine engine;
    engine.loadData(qml);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    KeyReporter reporter;
    window->installEventFilter(&reporter);
    QTimer::singleShot(0, window, [window] { print(QStringLiteral("WINDOW:%1").arg(window->winId())); });
    return app.exec();
}
