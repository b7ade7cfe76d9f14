#pragma once

// Finding and working the controls of a node dialog by their control ids (the `kavelId`
// property), with real key and mouse events.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace testing_support {

template <typename T = QWidget>
T *WithId(QObject &dialog, int id)
{
    for (T *control : dialog.findChildren<T *>())
        if (control->property("kavelId").toInt() == id)
            return control;
    return nullptr;
}

inline void Click(QWidget &dialog, int id)
{
    auto *button = WithId<QAbstractButton>(dialog, id);
    ASSERT_TRUE(button) << id;
    // Radio buttons and check boxes take clicks on their indicator and text, at the left.
    const QPoint point = qobject_cast<QPushButton *>(button) ? button->rect().center() : QPoint(6, button->height() / 2);
    QTest::mouseClick(button, Qt::LeftButton, {}, point);
}

inline void Type(QWidget &dialog, int id, const QString &text)
{
    QLineEdit *edit = WithId<QLineEdit>(dialog, id);
    if (!edit)
        if (auto *combo = WithId<QComboBox>(dialog, id))
            edit = combo->lineEdit();
    ASSERT_TRUE(edit) << id;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

inline QString TextOf(QWidget &dialog, int id)
{
    if (auto *edit = WithId<QLineEdit>(dialog, id))
        return edit->text();
    if (auto *combo = WithId<QComboBox>(dialog, id))
        return combo->currentText();
    if (auto *button = WithId<QAbstractButton>(dialog, id))
        return button->text();
    return QStringLiteral("<no control %1>").arg(id);
}

inline bool Checked(QWidget &dialog, int id)
{
    auto *button = WithId<QAbstractButton>(dialog, id);
    return button && button->isChecked();
}

// Runs `work` on the dialog the command opens, then closes it with OK.
template <typename Dialog, typename Work>
void OnDialogOf(QAction *command, Work work)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        seen = true;
        work(*dialog);
        dialog->accept();
    });
    command->trigger();
    EXPECT_TRUE(seen);
}

} // namespace testing_support
