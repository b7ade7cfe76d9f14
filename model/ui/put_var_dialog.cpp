/*
 * Builds and reads the Put Variable node dialog on the same grid as Get Variable, with the format
 * and destination rows swapped. Its tips are fixed; only the destination edit's and browse
 * button's enabled state follows the chosen destination. It keeps a copy of the fields it was
 * opened with so that Fields can fall back to the original destination letter.
 */
#include "model/ui/put_var_dialog.h"

#include "model/ui/node_dialog_parts.h"
#include "model/ui/variable_edit.h"
#include "platform/ui/control_id.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace model::ui {

PutVarDialog::PutVarDialog(const PutVarFields &fields, QWidget *parent)
    : QDialog(parent), m_fields(fields), m_variable(new CVarEdit(this)), m_format(new CVarEdit(this)),
      m_destination(new CVarEdit(this)), m_browse(new QPushButton(QStringLiteral("..."), this))
{
    setWindowTitle(QStringLiteral("Put Variable"));
    m_variable->setProperty(platform::kIdProperty, kVariableId);
    m_format->setProperty(platform::kIdProperty, kFormatId);
    m_destination->setProperty(platform::kIdProperty, kDestinationId);
    m_browse->setProperty(platform::kIdProperty, kBrowseId);
    m_variable->setText(fields.variable);
    m_format->setText(fields.format);
    m_destination->setText(fields.file);
    m_variable->setToolTip(QString::fromUtf16(kPutVarVariableTip));
    m_format->setToolTip(QString::fromUtf16(kPutVarFormatTip));
    m_destination->setToolTip(QString::fromUtf16(kPutVarDestinationTip));

    auto *layout = new QGridLayout(this);
    layout->addWidget(NodeDialogLabel(u"Variable", 2219, this), 0, 0);
    layout->addWidget(m_variable, 0, 1, 1, 2);
    auto *choices = new QVBoxLayout;
    m_destinations = new TransferChoiceButtons(PutVarDestinations(), choices, this);
    layout->addLayout(choices, 1, 0, 1, 3);
    layout->addWidget(NodeDialogLabel(u"Format", 2162, this), 2, 0);
    layout->addWidget(m_format, 2, 1, 1, 2);
    layout->addWidget(NodeDialogLabel(u"Destination", 2225, this), 3, 0);
    layout->addWidget(m_destination, 3, 1);
    layout->addWidget(m_browse, 3, 2);

    AddOkCancel(this, layout, 4, 3);

    // Select does not emit idClicked, so updateChoice runs once by hand for the initial state.
    m_destinations->Select(fields.destination);
    updateChoice();
    connect(m_destinations, &QButtonGroup::idClicked, this, &PutVarDialog::updateChoice);
    connect(m_browse, &QPushButton::clicked, this, [this] { BrowseDataFile(this, m_destination); });
    // Last, so the relabelling and tooltip time cover every control, OK and Cancel included.
    FinishNodeDialog(this, kTemplateId);
}

void PutVarDialog::updateChoice()
{
    const TransferChoice *choice = m_destinations->Chosen();
    // The choice's source flags serve for the destination here; with no choice both controls are
    // disabled.
    m_destination->setEnabled(choice && choice->sourceEnabled);
    m_browse->setEnabled(choice && choice->browseEnabled);
}

PutVarFields PutVarDialog::Fields() const
{
    // With no destination checked the letter read in is returned unchanged, not the 'F' that Get
    // Variable falls back to.
    return {m_variable->text(), m_destinations->Letter(m_fields.destination), m_format->text(), m_destination->text()};
}

} // namespace model::ui
