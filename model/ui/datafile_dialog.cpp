/*
 * The Data File dialog offers the operation as one button per entry of DatafileOperations, with
 * edits for the file name and the info text and a browse button. When the operation changes,
 * updateChoice copies that operation's tooltips and enabled states onto the edits and the browse
 * button. Fields reads the edited values back, with "S" as the letter when nothing is chosen.
 */
#include "model/ui/datafile_dialog.h"

#include "model/ui/node_dialog_parts.h"
#include "model/ui/variable_edit.h"
#include "platform/ui/control_id.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace model::ui {

DatafileDialog::DatafileDialog(const DatafileFields &fields, QWidget *parent)
    : QDialog(parent), m_file(new CVarEdit(this)), m_info(new CVarEdit(this)),
      m_browse(new QPushButton(QStringLiteral("..."), this))
{
    setWindowTitle(QStringLiteral("Data File"));
    m_file->setProperty(platform::kIdProperty, kFileId);
    m_info->setProperty(platform::kIdProperty, kInfoId);
    m_browse->setProperty(platform::kIdProperty, kBrowseId);
    m_file->setText(fields.file);
    m_info->setText(fields.info);

    auto *layout = new QGridLayout(this);
    auto *choices = new QVBoxLayout;
    m_operations = new TransferChoiceButtons(DatafileOperations(), choices, this);
    layout->addLayout(choices, 0, 0, 1, 3);
    layout->addWidget(NodeDialogLabel(u"Filename:", 2230, this), 1, 0);
    layout->addWidget(m_file, 1, 1);
    layout->addWidget(m_browse, 1, 2);
    layout->addWidget(NodeDialogLabel(u"Info:", 2231, this), 2, 0);
    layout->addWidget(m_info, 2, 1, 1, 2);

    AddOkCancel(this, layout, 3, 3);

    // An operation not found among the choices opens as "S", so the dialog always starts with one
    // button selected.
    const bool known = FindTransferChoice(DatafileOperations(), fields.operation) != nullptr;
    m_operations->Select(known ? QStringView(fields.operation) : QStringView(u"S"));
    // updateChoice runs once by hand before the signal is connected, so the tooltips and enabled
    // states match the preselected operation from the start.
    updateChoice();
    connect(m_operations, &QButtonGroup::idClicked, this, &DatafileDialog::updateChoice);
    connect(m_browse, &QPushButton::clicked, this, [this] { BrowseDataFile(this, m_file); });
    FinishNodeDialog(this, kTemplateId);
}

void DatafileDialog::updateChoice()
{
    const TransferChoice *choice = m_operations->Chosen();
    // A choice with no tip, or no choice at all, clears the tooltip.
    m_file->setToolTip(choice && choice->formatTip ? QString::fromUtf16(choice->formatTip) : QString());
    m_info->setToolTip(choice && choice->sourceTip ? QString::fromUtf16(choice->sourceTip) : QString());
    // With no choice, the info edit is disabled but browse stays enabled.
    m_info->setEnabled(choice && choice->sourceEnabled);
    m_browse->setEnabled(!choice || choice->browseEnabled);
}

DatafileFields DatafileDialog::Fields() const
{
    return {m_operations->Letter(QStringLiteral("S")), m_file->text(), m_info->text()};
}

} // namespace model::ui
