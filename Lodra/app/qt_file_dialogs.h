#pragma once
// The program's file choosers: Qt's file dialog. It is the desktop's own
// dialog when the platform theme offers one (the XDG desktop portal's, when
// the program started with the portal's theme: see useDesktopPortal), and
// Qt's own dialog otherwise: a title, the request's filters, "Save" on save
// dialogs, several files at once, and a typed path in the file-name field.
// Each dialog stays above the main window and answers once. Needs a
// QApplication; without one, every request answers "nothing chosen".
#include "Lodra/app/app_services.h"

#include <functional>
#include <vector>

class QFileDialog;
class QWindow;

namespace lodra {

class QtFileDialogs final : public FileDialogs {
public:
    // `parentWindow` gives the window the dialogs belong to (null: none);
    // by default the main window, found by its object name "mainWindow".
    explicit QtFileDialogs(std::function<QWindow*()> parentWindow = {});

    void chooseSaveFile(const FileDialogRequest& request, Answer answer) override;
    void chooseFolder(const FileDialogRequest& request, Answer answer) override;
    void chooseFiles(const FileDialogRequest& request, FilesAnswer answer) override;

    // The dialog currently open (tests drive it), or null.
    static QFileDialog* openDialog();

private:
    // A dialog set up from `request`, not yet shown; null without a QApplication.
    QFileDialog* make(const FileDialogRequest& request);
    void show(QFileDialog* dialog);

    std::function<QWindow*()> parentWindow_;
};

// Whether the desktop's file chooser portal (org.freedesktop.portal.Desktop
// with its FileChooser interface) runs on the session bus now. Asked before
// the application object exists, to choose Qt's portal theme; waits at most
// `timeoutMs` for the bus.
bool fileChooserPortalRuns(int timeoutMs = 500);

// The program's arguments (argv, without its closing null) with
// "-platformtheme xdgdesktopportal" after the program's name when a file
// chooser portal runs and neither the arguments nor QT_QPA_PLATFORMTHEME
// choose a theme already: Qt's file dialogs then become the desktop's own.
// (Without the theme's plugin installed Qt keeps its usual theme.) The
// portal is asked only when it would matter.
std::vector<char*> withDesktopPortalTheme(int argc, char** argv, const std::function<bool()>& portalRuns);

} // namespace lodra
