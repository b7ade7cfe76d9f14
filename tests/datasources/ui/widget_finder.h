#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testing_support {

// The child of `parent` whose control id (the `kavelId` property) is `id`, or nullptr.
template <typename T = QWidget>
T *WithId(QObject &parent, int id)
{
    for (T *child : parent.findChildren<T *>())
        if (child->property("kavelId").toInt() == id)
            return child;
    return nullptr;
}

inline void Click(QObject &dialog, int id)
{
    if (QAbstractButton *button = WithId<QAbstractButton>(dialog, id))
        button->click();
}

// Runs `act` on the next visible top-level widget of type T once the event loop of a modal
// dialog is running; `act` must close it.
template <typename T>
void WhenShown(std::function<void(T &)> act)
{
    QTimer::singleShot(0, [act] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<T *>(widget); shown && shown->isVisible()) {
                act(*shown);
                return;
            }
    });
}

} // namespace testing_support
