#pragma once
// What a user does to a screen in the Quick tests: clicks on items, keys,
// drags of MIME data onto a point of the window.
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

namespace lodra::test {

inline QPoint centerOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The first item called `name` in the scene, popups included, searching the
// items as they are drawn (delegates and popup content need not be QObject
// children of the window).
inline QQuickItem* findItem(QQuickItem* from, const QString& name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// Whether the item and every ancestor are visible.
inline bool shown(const QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

// A click where the item is laid out: layouts waiting to be redone are done
// first, as they would be before the user sees the item. (Otherwise the
// press lands where the item was, the layout moves it before the release,
// and the click is lost.)
inline void click(QQuickWindow* window, const QQuickItem* item)
{
    ASSERT_TRUE(shown(item)) << (item ? item->objectName().toStdString() : "null item");
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window)) << "the window's layouts were not redone";
    QTest::mouseClick(window, Qt::LeftButton, {}, centerOf(item));
}

// A drag that enters the window at `at` and moves there; then it is dropped
// or leaves again (on destruction, if neither).
class DragOver {
public:
    DragOver(QQuickWindow* window, QPoint at, QMimeData* mime)
        : window_(window)
        , at_(at)
        , mime_(mime)
    {
        QDragEnterEvent enter(at_, Qt::CopyAction, mime_, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window_, &enter);
        QDragMoveEvent move(at_, Qt::CopyAction, mime_, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window_, &move);
        accepted_ = move.isAccepted();
    }
    [[nodiscard]] bool accepted() const { return accepted_; }
    bool drop()
    {
        QDropEvent drop(at_, Qt::CopyAction, mime_, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window_, &drop);
        done_ = true;
        return drop.isAccepted();
    }
    void leave()
    {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window_, &leave);
        done_ = true;
    }
    ~DragOver()
    {
        if (!done_)
            leave();
    }

private:
    QQuickWindow* window_;
    QPoint at_;
    QMimeData* mime_;
    bool accepted_ = false;
    bool done_ = false;
};

} // namespace lodra::test
