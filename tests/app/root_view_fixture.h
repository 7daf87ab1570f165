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
        StoreTest::TearDown();
    }

    // Whether showRoot leaves a first run's onboarding on screen (tests of
    // other screens put it away, as a user past the first run has).
    bool keepOnboarding = false;
    // QML put in the window over the root view (the window's own dialogs).
    QString overWindow;

    // Shows the root view for `s` in a 1240 × 800 window.
    QQuickItem* showRoot(AppStore& s)
    {
        if (!keepOnboarding)
            s.preferences()->setShowOnboarding(false);
        AppStore::setQmlInstance(&s);
        qml = std::make_unique<QQmlEngine>();
        qml->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(qml.get());
        const QString source = QStringLiteral(R"(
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
                %1
            }
        )").arg(overWindow);
        component.setData(source.toUtf8(), QUrl(QStringLiteral("root_test.qml")));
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

    // Scrolls the Flickable (a list or a page) called `name` to `offset`
    // below the top of its content and draws the window; whether the title
    // row (right of its title) is still plain white and its divider one
    // unbroken line: nothing the screen scrolled under them shows there.
    ::testing::AssertionResult titleRowClearAfterScrolling(const char* name, qreal offset)
    {
        auto* flick = find(name);
        auto* screen = find("screen");
        auto* title = find("titleText");
        if (!flick || !screen || !title)
            return ::testing::AssertionFailure() << "no " << name << ", screen or title";
        const qreal contentY = flick->property("originY").toReal() + offset;
        flick->setProperty("contentY", contentY);
        if (qAbs(flick->property("contentY").toReal() - contentY) > 0.5)
            return ::testing::AssertionFailure() << name << " does not scroll to " << offset;
        // Drawn as scrolled: a frame after the change.
        int frames = 0;
        const QMetaObject::Connection counting = QObject::connect(
            window.get(), &QQuickWindow::frameSwapped, window.get(), [&frames] { ++frames; }, Qt::QueuedConnection);
        window->update();
        const bool drawn = waitUntil([&] { return frames > 0; });
        QObject::disconnect(counting);
        if (!drawn)
            return ::testing::AssertionFailure() << "no frame after scrolling " << name;
        const QPointF screenAt = screen->mapToScene(QPointF(0, 0));
        const QImage shot = window->grabWindow();
        const qreal ratio = shot.devicePixelRatio();
        const int divider = qRound((screenAt.y() - 1) * ratio);
        const int left = qRound(screenAt.x() * ratio);
        const int right = qRound((screenAt.x() + screen->width()) * ratio) - 1;
        const int afterTitle = qRound((title->mapToScene(QPointF(0, 0)).x() + title->property("contentWidth").toReal() + 8) * ratio);
        for (int y = 0; y < divider; ++y) {
            for (int x = afterTitle; x < right; ++x) {
                if (shot.pixel(x, y) != qRgb(255, 255, 255))
                    return ::testing::AssertionFailure() << "the title row is drawn over at " << x << "," << y << " (offset " << offset << ")";
            }
        }
        const QRgb line = shot.pixel(left, divider);
        if (line == qRgb(255, 255, 255))
            return ::testing::AssertionFailure() << "no divider at y " << divider;
        for (int x = left; x < right; ++x) {
            if (shot.pixel(x, divider) != line)
                return ::testing::AssertionFailure() << "the divider is drawn over at " << x << " (offset " << offset << ")";
        }
        return ::testing::AssertionSuccess();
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
