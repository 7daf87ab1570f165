// Qt Quick tests of the sign-in screen over a real store whose sign-ins are
// scripted: QML drives the screen, `probe` tells what reached the sign-ins.
#include "account_test_support.h"
#include "app/store_fixture.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(LodraPlugin)

using namespace lodra;
using namespace lodra::test;

class Probe : public QObject {
    Q_OBJECT
    Q_PROPERTY(int appleReopens READ appleReopens CONSTANT)
    Q_PROPERTY(int googleReopens READ googleReopens CONSTANT)
    Q_PROPERTY(int appleCancels READ appleCancels CONSTANT)
    Q_PROPERTY(int googleCancels READ googleCancels CONSTANT)
public:
    ScriptedGoogle* google = nullptr;
    ScriptedApple* apple = nullptr;
    [[nodiscard]] int appleReopens() const { return apple ? apple->reopens : 0; }
    [[nodiscard]] int googleReopens() const { return google ? google->reopens : 0; }
    [[nodiscard]] int appleCancels() const { return apple ? apple->cancels : 0; }
    [[nodiscard]] int googleCancels() const { return google ? google->cancels : 0; }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        AppStoreOptions options;
        options.settings = std::make_shared<JsonFileSettings>(QString::fromStdString((dir_.path() / "settings.json").string()));
        options.dataRoot = QString::fromStdString((dir_.path() / "data").string());
        options.documentsDir = QString::fromStdString((dir_.path() / "docs").string());
        options.services.signInConfig = configuredConfig();
        options.services.makeGoogleSignIn = [this](const SignInContext&) {
            auto g = std::make_unique<ScriptedGoogle>();
            probe_.google = g.get();
            return g;
        };
        options.services.makeAppleSignIn = [this](const SignInContext&) {
            auto a = std::make_unique<ScriptedApple>();
            probe_.apple = a.get();
            return a;
        };
        options.tickIntervalMs = 3600 * 1000;
        store_ = std::make_unique<AppStore>(std::move(options));
        AppStore::setQmlInstance(store_.get());
        engine->rootContext()->setContextProperty(QStringLiteral("probe"), &probe_);
    }
    void cleanupTestCase() { AppStore::setQmlInstance(nullptr); }

private:
    TempDir dir_;
    Probe probe_;
    std::unique_ptr<AppStore> store_;
};

QUICK_TEST_MAIN_WITH_SETUP(account_quick, Setup)

#include "quick_main.moc"
