/*
 * Lets the operator type one record for a buffer. The column rows are labelled with the buffer's
 * column names, and the caption and buttons are translated as the Buffer dialog's. Fields returns
 * the typed texts, leaving every column past the buffer's own empty.
 */
#include "datasources/ui/buffer_manual_dialog.h"

#include "datasources/buffer_file.h"
#include "datasources/ui/column_fields.h"
#include "datasources/ui/buffer_dialog.h"
#include "model/language.h"
#include "model/ui/language_ui.h"
#include "model/ui/node_dialog_parts.h"
#include "platform/ui/control_id.h"

#include <QGridLayout>

namespace datasources::ui {

CBufferManual::CBufferManual(const CBufferFile &buffer, QWidget *parent) : QDialog(parent)
{
    // The dialog keeps its own template id even though its texts come from template 2082.
    setProperty(platform::kIdProperty, kTemplateId);
    auto *layout = new QGridLayout(this);
    m_columns = std::make_unique<ColumnFields>(this, layout, 0);
    // OK and Cancel go below the eight rows of the column grid.
    model::ui::AddOkCancel(this, layout, 8, 4);
    // Its caption and buttons are the Buffer dialog's.
    model::TranslateDialog(model::g_language, this, CBufferDlg::kTemplateId);
    QStringList names;
    for (int column = 0; column < buffer.GetColumnCount(); ++column)
        names << buffer.GetColumnName(column);
    m_columns->ShowColumns(names);
}

CBufferManual::~CBufferManual() = default;

GridRow CBufferManual::Fields() const
{
    GridRow fields = m_columns->GetTexts();
    // Columns past the shown ones are cleared: for a buffer of 3 columns, entries 3 and up are
    // empty.
    for (int column = m_columns->ShownCount(); column < kMaxGridColumns; ++column)
        fields[std::size_t(column)].clear();
    return fields;
}

} // namespace datasources::ui
