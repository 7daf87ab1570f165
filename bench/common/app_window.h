#pragma once
// The application's store and main window, made as the program makes them
// (onboarding already done), for the benchmarks that measure the window.
#include "Lodra/app/app_store.h"
#include "Lodra/app/application.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace lodra::bench {

struct AppWindow {
    std::unique_ptr<AppStore> store;
    // Reset before the store: its screens read the store.
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

// `window` is null (and said so) when the main window did not load. The
// window is not shown yet.
inline AppWindow openAppWindow(const QStringList& arguments)
{
    AppWindow app;
    app.store = std::make_unique<AppStore>(AppStoreOptions::forApplication(arguments));
    app.store->preferences()->setShowOnboarding(false);
    AppStore::setQmlInstance(app.store.get());
    app.engine = std::make_unique<QQmlApplicationEngine>();
    // As the program loads it: the store's start-up work waits for the first frame.
    app.window = loadMainWindow(*app.engine, *app.store);
    if (!app.window)
        std::printf("the main window did not load\n");
    return app;
}

} // namespace lodra::bench
