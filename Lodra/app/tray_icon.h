#pragma once
// The tray icon that stands for Lodra while its window is closed: a menu
// with "Open Lodra" and "Quit Lodra" in the interface language; a click on
// the icon opens the window too. Qt shows it through the desktop's
// StatusNotifierItem host (KDE, GNOME with the AppIndicator extension) or
// an XEmbed tray; without either it is simply not seen. Needs a
// QApplication. Main thread.
#include <QObject>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace lodra {

class AppStore;

class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(AppStore& store, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop shows tray icons now.
    static bool available();

    [[nodiscard]] QAction* openAction() const { return open_; }
    [[nodiscard]] QAction* quitAction() const { return quit_; }

private:
    void retranslate();

    AppStore& store_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr; // a child
    QAction* open_ = nullptr; // children of the menu
    QAction* quit_ = nullptr;
};

} // namespace lodra
