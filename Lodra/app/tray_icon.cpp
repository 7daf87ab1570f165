#include "Lodra/app/tray_icon.h"

#include "Lodra/app/app_store.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace lodra {

TrayIcon::TrayIcon(AppStore& store, QObject* parent)
    : QObject(parent)
    , store_(store)
    , menu_(std::make_unique<QMenu>())
{
    open_ = menu_->addAction(QString());
    open_->setObjectName(QStringLiteral("trayOpen"));
    menu_->addSeparator();
    quit_ = menu_->addAction(QString());
    quit_->setObjectName(QStringLiteral("trayQuit"));
    connect(open_, &QAction::triggered, &store_, &AppStore::showWindowRequested);
    connect(quit_, &QAction::triggered, &store_, &AppStore::quitApplication);

    icon_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/lodra.svg")), this);
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit store_.showWindowRequested();
    });
    connect(&store_.texts(), &UiTexts::languageChanged, this, &TrayIcon::retranslate);
    retranslate();
    icon_->show();
}

TrayIcon::~TrayIcon()
{
    // The icon goes before the menu it shows.
    delete icon_;
    icon_ = nullptr;
}

bool TrayIcon::available()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::retranslate()
{
    const L10n& t = store_.strings();
    open_->setText(t.trayOpen);
    quit_->setText(t.trayQuit);
    icon_->setToolTip(QStringLiteral("Lodra"));
}

} // namespace lodra
