#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace TestSupport {

// A right click on target at pos (target's coordinates) whose context menu
// outlives its window: once the menu is up, window is closed, and then the
// menu's first entry is chosen with the keys, as a user does who was quicker
// than the line that closed it. True when a menu came up.
inline bool chooseFromMenuOfClosedWindow(QWidget* target, const QPoint& pos, QWidget* window)
{
    bool menuShown = false;
    QPointer<QWidget> closing = window;
    QTimer::singleShot(0, target, [&] {
        auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        menuShown = m != nullptr;
        if (!m)
            return;
        if (closing)
            closing->close();
        QTest::keyClick(m, Qt::Key_Down);
        QTest::keyClick(m, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
    return menuShown;
}

} // namespace TestSupport
