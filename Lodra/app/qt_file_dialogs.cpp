#include "Lodra/app/qt_file_dialogs.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileDialog>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <memory>

Q_LOGGING_CATEGORY(lcDialogs, "lodra.dialogs")

namespace lodra {

namespace {

QPointer<QFileDialog> current;

QWindow* mainWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String("mainWindow"))
            return window;
    }
    return nullptr;
}

} // namespace

QtFileDialogs::QtFileDialogs(std::function<QWindow*()> parentWindow)
    : parentWindow_(parentWindow ? std::move(parentWindow) : std::function<QWindow*()>(mainWindow))
{
}

QFileDialog* QtFileDialogs::openDialog()
{
    return current.data();
}

QFileDialog* QtFileDialogs::make(const FileDialogRequest& request)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qCWarning(lcDialogs) << "[dialogs] no widgets in this process: no file dialog";
        return nullptr;
    }
    // One dialog at a time: an earlier one still open is answered "nothing".
    if (current)
        current->reject();
    auto* dialog = new QFileDialog(nullptr, request.title, request.folder);
    dialog->setObjectName(QStringLiteral("lodraFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    if (!request.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    current = dialog;
    return dialog;
}

void QtFileDialogs::show(QFileDialog* dialog)
{
    // Above the main window and modal to it, for Qt's dialog and the
    // desktop's alike (the portal is told the window's id).
    if (QWindow* parent = parentWindow_ ? parentWindow_() : nullptr) {
        dialog->winId();
        if (QWindow* handle = dialog->windowHandle())
            handle->setTransientParent(parent);
        dialog->setWindowModality(Qt::WindowModal);
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
    }
    dialog->open();
}

void QtFileDialogs::chooseSaveFile(const FileDialogRequest& request, Answer answer)
{
    QFileDialog* dialog = make(request);
    if (!dialog) {
        answer(std::nullopt);
        return;
    }
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // A typed name without an extension gets the filter's.
    const QString suffix = request.proposedName.section(u'.', -1);
    if (request.proposedName.contains(u'.') && !suffix.isEmpty())
        dialog->setDefaultSuffix(suffix);
    dialog->selectFile(request.proposedName);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        const QStringList files = dialog->selectedFiles();
        answer(result == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.front()) : std::nullopt);
    });
    show(dialog);
}

void QtFileDialogs::chooseFolder(const FileDialogRequest& request, Answer answer)
{
    QFileDialog* dialog = make(request);
    if (!dialog) {
        answer(std::nullopt);
        return;
    }
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        const QStringList folders = dialog->selectedFiles();
        answer(result == QDialog::Accepted && !folders.isEmpty() ? std::optional<QString>(folders.front()) : std::nullopt);
    });
    show(dialog);
}

void QtFileDialogs::chooseFiles(const FileDialogRequest& request, FilesAnswer answer)
{
    QFileDialog* dialog = make(request);
    if (!dialog) {
        answer({});
        return;
    }
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        answer(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    show(dialog);
}

bool fileChooserPortalRuns(int timeoutMs)
{
    // A connection of its own, closed again: the application's session bus
    // connection is made later, by Qt, in the usual way.
    const QString name = QStringLiteral("lodra-portal-probe");
    bool runs = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected()) {
            QDBusMessage ask = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            ask << QStringLiteral("org.freedesktop.portal.FileChooser") << QStringLiteral("version");
            // Only a portal that already runs: no service is started for this.
            ask.setAutoStartService(false);
            const QDBusMessage reply = bus.call(ask, QDBus::Block, timeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                runs = qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toUInt() > 0;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return runs;
}

std::vector<char*> withDesktopPortalTheme(int argc, char** argv, const std::function<bool()>& portalRuns)
{
    std::vector<char*> out(argv, argv + argc);
    const bool chosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME")
                        || std::any_of(out.begin(), out.end(), [](const char* arg) {
                               return std::strcmp(arg, "-platformtheme") == 0 || std::strcmp(arg, "--platformtheme") == 0;
                           });
    if (chosen || out.empty() || !portalRuns())
        return out;
    static char option[] = "-platformtheme";
    static char theme[] = "xdgdesktopportal";
    out.insert(out.begin() + 1, {option, theme});
    return out;
}

} // namespace lodra
