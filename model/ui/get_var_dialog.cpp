/*
 * Builds and reads the Get Variable node dialog: three variable-aware edits, a radio group of
 * sources and a browse button, laid out on a five-row grid. The chosen source decides which edits
 * and tips are live through updateChoice, which runs once after the initial selection and again on
 * every click. Fields reads the edits back and turns the checked radio into its letter.
 */
#include "model/ui/get_var_dialog.h"

#include "model/ui/node_dialog_parts.h"
#include "model/ui/variable_edit.h"
#include "platform/ui/control_id.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace model::ui {

GetVarDialog::GetVarDialog(const GetVarFields &fields, QWidget *parent)
    : QDialog(parent), m_variable(new CVarEdit(this)), m_source(new CVarEdit(this)),
      m_format(new CVarEdit(this)), m_browse(new QPushButton(QStringLiteral("..."), this))
{
    setWindowTitle(QStringLiteral("Get Variable"));
    m_variable->setProperty(platform::kIdProperty, kVariableId);
    m_source->setProperty(platform::kIdProperty, kSourceId);
    m_format->setProperty(platform::kIdProperty, kFormatId);
    m_browse->setProperty(platform::kIdProperty, kBrowseId);
    m_variable->setText(fields.variable);
    m_source->setText(fields.file);
    m_format->setText(fields.format);
    m_variable->setToolTip(QString::fromUtf16(kGetVarVariableTip));

    auto *layout = new QGridLayout(this);
    layout->addWidget(NodeDialogLabel(u"Variable", 2219, this), 0, 0);
    layout->addWidget(m_variable, 0, 1, 1, 2);
    auto *choices = new QVBoxLayout;
    m_sources = new TransferChoiceButtons(GetVarSources(), choices, this);
    layout->addLayout(choices, 1, 0, 1, 3);
    layout->addWidget(NodeDialogLabel(u"Source", 2227, this), 2, 0);
    layout->addWidget(m_source, 2, 1);
    layout->addWidget(m_browse, 2, 2);
    layout->addWidget(NodeDialogLabel(u"Format", 2162, this), 3, 0);
    layout->addWidget(m_format, 3, 1, 1, 2);

    // Row 4, across all three columns; added before FinishNodeDialog so the buttons are relabelled
    // and get the tooltip time too.
    AddOkCancel(this, layout, 4, 3);

    // Select checks a button without emitting idClicked, so updateChoice is called by hand to
    // match the starting state.
    m_sources->Select(fields.source);
    updateChoice();
    connect(m_sources, &QButtonGroup::idClicked, this, &GetVarDialog::updateChoice);
    connect(m_browse, &QPushButton::clicked, this, [this] { BrowseDataFile(this, m_source); });
    FinishNodeDialog(this, kTemplateId);
}

void GetVarDialog::updateChoice()
{
    const TransferChoice *choice = m_sources->Chosen();
    // With no source checked both tips clear, and the source edit and browse button are disabled.
    m_format->setToolTip(choice && choice->formatTip ? QString::fromUtf16(choice->formatTip) : QString());
    m_source->setToolTip(choice && choice->sourceTip ? QString::fromUtf16(choice->sourceTip) : QString());
    m_source->setEnabled(choice && choice->sourceEnabled);
    m_browse->setEnabled(choice && choice->browseEnabled);
}

GetVarFields GetVarDialog::Fields() const
{
    return {m_variable->text(), m_sources->Letter(QStringLiteral("F")), m_format->text(), m_source->text()};
}

} // namespace model::ui
