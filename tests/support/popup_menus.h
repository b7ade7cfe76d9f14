#pragma once

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <functional>

namespace testing_support {

// Runs `act` on the next menu that pops up (any but `after`), from inside the menu's own event
// loop, as a menu that blocks its caller needs. The waiting timer lives no longer than `owner`.
inline void OnNextPopup(QObject *owner, std::function<void(QMenu *)> act, QMenu *after = nullptr)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act), after] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || menu == after || !menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(menu);
    });
    timer->start();
}

// The menu's action whose `kavelId` is `id`, or null.
inline QAction *CommandAction(const QMenu *menu, int id)
{
    for (QAction *action : menu->actions())
        if (action->property("kavelId").toInt() == id)
            return action;
    return nullptr;
}

// Clicks the action with the mouse.
inline void ClickAction(QMenu *menu, QAction *action)
{
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

} // namespace testing_support
