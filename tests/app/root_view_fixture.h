#pragma once
// The root view over a real store (with the store tests' stand-ins for the
// parts other areas provide), in a window of the application's size.
#include "app/store_fixture.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace lodra::test {

class RootViewTest : public StoreTest {
protected:
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<QQuickWindow> window;

    void TearDown() override
    {
        window.reset();
        qml.reset();
        AppStore::setQmlInstance(nullptr);
    }

    // Whether showRoot leaves a first run's onboarding on screen (tests of
    // other screens put it away, as a user past the first run has).
    bool keepOnboarding = false;

    // Shows the root view for `s` in a 1240 × 800 window.
    QQuickItem* showRoot(AppStore& s)
    {
        if (!keepOnboarding)
            s.preferences()->setShowOnboarding(false);
        AppStore::setQmlInstance(&s);
        qml = std::make_unique<QQmlEngine>();
        qml->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(qml.get());
        component.setData(R"(
            import QtQuick
            import Lodra
            Window {
                width: 1240
                height: 800
                visible: true
                RootView {
                    objectName: "root"
                    anchors.fill: parent
                    toastInMs: 10
                    toastOutMs: 10
                }
            }
        )", QUrl(QStringLiteral("root_test.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window->findChild<QQuickItem*>(QStringLiteral("root"));
    }

    template <class T = QQuickItem>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    // Every visible text of the scene, for checks on what is rendered.
    [[nodiscard]] QStringList visibleTexts() const
    {
        QStringList texts;
        collectTexts(window->contentItem(), texts);
        return texts;
    }

private:
    static void collectTexts(QQuickItem* item, QStringList& texts)
    {
        if (!item->isVisible() || item->opacity() == 0)
            return;
        if (item->inherits("QQuickText") && item->width() > 0)
            texts.append(item->property("text").toString());
        for (QQuickItem* child : item->childItems())
            collectTexts(child, texts);
    }
};

} // namespace lodra::test
