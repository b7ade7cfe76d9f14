/*
 * Builds the "Machines" dialog around a MachineChoice, which owns both lists; the two list widgets
 * only mirror it. ">>" and "<<" hand the row of the selected item to MachineChoice, and both
 * widgets are refilled from it whenever it reports a change. OK stores MachineChoice's list text,
 * and EditMachineList runs the dialog modally and returns that text.
 */
#include "machine/ui/machine_select_dialog.h"

#include "model/language.h"
#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace machine {

namespace {

QListWidget *machineList(QWidget *parent, int id)
{
    auto *list = new QListWidget(parent);
    // Single selection matters because move acts on one row only.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setProperty(platform::kIdProperty, id);
    return list;
}

QPushButton *moveButton(QWidget *parent, const QString &text, int id)
{
    auto *button = new QPushButton(text, parent);
    // Without this, Enter pressed while a move button has focus would trigger the move instead of
    // OK.
    button->setAutoDefault(false);
    button->setProperty(platform::kIdProperty, id);
    return button;
}

// Clears the selection of `other` whenever `list` gets one.
void clearOtherOnSelect(QListWidget *list, QListWidget *other)
{
    // Clearing `other` fires its own itemSelectionChanged, but its selection is then empty, so the
    // handler in the other direction does nothing and the two handlers never loop.
    QObject::connect(list, &QListWidget::itemSelectionChanged, other, [list, other] {
        if (!list->selectedItems().isEmpty())
            other->clearSelection();
    });
}

} // namespace

CMacSelDlg::CMacSelDlg(MachineChoice choice, QWidget *parent)
    : QDialog(parent),
      m_choice(std::move(choice)),
      m_available(machineList(this, 1077)),
      m_selected(machineList(this, 1107))
{
    setWindowTitle(QStringLiteral("Machines"));
    QPushButton *selectButton = moveButton(this, QStringLiteral(">>"), 1109);
    QPushButton *deselectButton = moveButton(this, QStringLiteral("<<"), 1110);
    connect(selectButton, &QPushButton::clicked, this, [this] { move(m_available, true); });
    connect(deselectButton, &QPushButton::clicked, this, [this] { move(m_selected, false); });
    clearOtherOnSelect(m_available, m_selected);
    clearOtherOnSelect(m_selected, m_available);

    auto *buttons = model::ui::OkCancelButtons(this);

    auto *moves = new QVBoxLayout;
    moves->addStretch();
    moves->addWidget(selectButton);
    moves->addWidget(deselectButton);
    moves->addStretch();
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Available"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Selected"), this), 0, 2);
    grid->addWidget(m_available, 1, 0);
    grid->addLayout(moves, 1, 1);
    grid->addWidget(m_selected, 1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    showLists();
    model::TranslateDialog(model::g_language, this, kTemplateId);
}

void CMacSelDlg::move(QListWidget *from, bool select)
{
    const QList<QListWidgetItem *> chosen = from->selectedItems();
    if (chosen.isEmpty())
        return;
    // The widget's row equals MachineChoice's index because showLists fills each widget in
    // MachineChoice's order.
    const int row = from->row(chosen.front());
    // The widgets are refilled only when MachineChoice reports a change, and a refill drops the
    // selection.
    if (select ? m_choice.Select(row) : m_choice.Deselect(row))
        showLists();
}

void CMacSelDlg::showLists()
{
    // The blockers keep clear and addItems from firing itemSelectionChanged, so the cross-clearing
    // handlers stay quiet during a refill.
    const QSignalBlocker blockAvailable(m_available);
    const QSignalBlocker blockSelected(m_selected);
    m_available->clear();
    m_available->addItems(m_choice.Available());
    m_selected->clear();
    m_selected->addItems(m_choice.Selected());
}

void CMacSelDlg::accept()
{
    // The text is taken before the base accept, so List() is ready as soon as exec returns.
    m_strList = m_choice.ListText();
    QDialog::accept();
}

std::optional<QString> EditMachineList(QWidget *parent, MachineChoice choice)
{
    CMacSelDlg dialog(std::move(choice), parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The text is copied out here, before the stack dialog is destroyed.
    return dialog.List();
}

} // namespace machine
