/*
 * Extends QLineEdit with a context menu for variable names and a chooser that fills the text from
 * the active tree's variables.
 */
#include "model/ui/variable_edit.h"

#include "model/kavel_tree.h"
#include "model/ui/variable_select_dialog.h"
#include "platform/ui/control_id.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>

#include <memory>

namespace model::ui {

CVarEdit::CVarEdit(QWidget *parent) : QLineEdit(parent) {}

QMenu *CVarEdit::CreateVarMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // Each action carries its command id under kIdProperty; the helper returns the action so Paste
    // can be grayed.
    auto add = [menu](const QString &text, int id, auto slot) {
        QAction *action = menu->addAction(text, slot);
        action->setProperty(platform::kIdProperty, id);
        return action;
    };
    add(QStringLiteral("Cut"), kCutId, [this] { cut(); });
    add(QStringLiteral("Copy"), kCopyId, [this] { copy(); });
    // The clipboard is checked while the menu is built, so Paste reflects its contents at the
    // moment the menu opens.
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    add(QStringLiteral("Paste"), kPasteId, [this] { paste(); })->setEnabled(clipboard && clipboard->hasText());
    menu->addSeparator();
    add(QStringLiteral("Select Var..."), kSelectVarId, [this] { SelectVariable(); });
    return menu;
}

void CVarEdit::SelectVariable()
{
    const std::shared_ptr<const CKavelTree> tree = ActiveTree();
    // With no active tree the chooser gets an empty list, which puts it straight into typing a new
    // name.
    CVarSelect dialog(tree ? tree->ListVariables() : QStringList(), this);
    if (dialog.exec() == QDialog::Accepted)
        setText(dialog.Result());
}

void CVarEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // The unique_ptr deletes the menu once exec returns, so a new one is built for each right
    // click.
    const std::unique_ptr<QMenu> menu(CreateVarMenu(this));
    menu->exec(event->globalPos());
}

} // namespace model::ui
