/*
 * Edits a Buffer node: the operation, the count and sixteen column texts. The constructor makes a
 * radio button for each entry of the choice table and then adds the count edit and the column
 * rows. It checks the button of the stored operation and, when there is a buffer, labels the rows
 * with its column names. update enables either the count or the shown columns for the checked
 * button and runs again on each click. Fields joins the stored operation with the checked button.
 */
#include "datasources/ui/buffer_dialog.h"

#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"
#include "datasources/ui/column_fields.h"
#include "model/ui/node_dialog_parts.h"
#include "model/ui/variable_edit.h"
#include "platform/ui/control_id.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

namespace datasources::ui {

namespace {

// One operation button; `tip` may be null, and `offered` false keeps the button in the group but
// hidden.
struct Choice {
    int id;
    const char16_t *text;
    const char16_t *tip;
    bool offered;
};

// Six operations, of which only Get Top, Put Bottom and Move Top are shown.
constexpr Choice kChoices[] = {
    {model::kBufferGetTop, u"Get Top", u"Select to move a value from the buffer to a variable", true},
    {model::kBufferGetBottom, u"Get Bottom", nullptr, false},
    {model::kBufferPutTop, u"Put Top", nullptr, false},
    {model::kBufferPutBottom, u"Put Bottom", u"Select to move a value from a variable into the buffer", true},
    {model::kBufferMoveTop, u"Move Top", u"Select to move the top pointer of the buffer", true},
    {model::kBufferMoveBottom, u"Move Bottom", nullptr, false},
};

} // namespace

CBufferDlg::CBufferDlg(const model::BufferFields &fields, QWidget *parent)
    : QDialog(parent), m_operation(fields.operation), m_choices(new QButtonGroup(this)),
      m_count(new model::ui::CVarEdit(this))
{
    setWindowTitle(QStringLiteral("Buffer"));
    auto *layout = new QGridLayout(this);
    int row = 0;
    for (const Choice &choice : kChoices) {
        auto *button = new QRadioButton(QString::fromUtf16(choice.text), this);
        button->setProperty(platform::kIdProperty, choice.id);
        if (choice.tip)
            button->setToolTip(QString::fromUtf16(choice.tip));
        // The group id is the operation constant, so checkedId() can be compared with
        // model::kBuffer* directly in update and Fields.
        m_choices->addButton(button, choice.id);
        layout->addWidget(button, row++, 0, 1, 2);
        // A hidden button can still be checked, so a stored operation that maps to one of them
        // keeps its choice.
        button->setVisible(choice.offered);
    }
    m_count->setProperty(platform::kIdProperty, kCountId);
    m_count->setToolTip(QStringLiteral(
        "Enter the value to move the buffer pointer. Enter 1 to remove a value or -1 to restore it"));
    layout->addWidget(m_count, row++, 0, 1, 4);
    m_columns = std::make_unique<ColumnFields>(this, layout, row);
    m_columns->SetTexts(fields.columns);
    // The column rows take eight grid rows (two columns of eight), so OK and Cancel go below them.
    model::ui::AddOkCancel(this, layout, row + 8, 4);

    m_choices->button(model::BufferChoiceOf(fields.operation))->setChecked(true);
    model::ui::FinishNodeDialog(this, kTemplateId);
    // The count goes in after relabelling, which gives the count edit's id a text of its own.
    m_count->setText(fields.count);
    connect(m_choices, &QButtonGroup::idClicked, this, &CBufferDlg::update);

    // Passing true asks the operator for a buffer when none is open.
    m_buffer = GetBuffer(true);
    // Without a buffer ShowColumns is never called: the rows keep their "Index" labels and
    // ShownCount stays 0, so update changes none of them.
    if (!m_buffer)
        return;
    QStringList names;
    for (int column = 0; column < m_buffer->GetColumnCount(); ++column)
        names << m_buffer->GetColumnName(column);
    m_columns->ShowColumns(names);
    update();
}

CBufferDlg::~CBufferDlg() = default;

void CBufferDlg::update()
{
    const int chosen = m_choices->checkedId();
    const bool move = chosen == model::kBufferMoveTop;
    m_count->setEnabled(move);
    const QString tip = chosen == model::kBufferGetTop
                            ? QStringLiteral("Enter the varible name to set with the buffer value")
                            : QStringLiteral("Enter the varible name to put into the buffer");
    // Only the shown columns are switched; hidden rows keep their state.
    for (int column = 0; column < m_columns->ShownCount(); ++column) {
        m_columns->Edit(column)->setEnabled(!move);
        m_columns->Edit(column)->setToolTip(tip);
    }
}

model::BufferFields CBufferDlg::Fields() const
{
    // BufferOperationAfter keeps the stored operation letter when the operator left the button it
    // opened with.
    model::BufferFields fields{model::BufferOperationAfter(m_operation, m_choices->checkedId()), m_count->text(), {}};
    fields.columns = m_columns->GetTexts();
    return fields;
}

} // namespace datasources::ui
