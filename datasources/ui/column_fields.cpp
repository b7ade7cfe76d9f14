/*
 * Builds sixteen label-and-edit rows in a grid and moves their texts in and out. Column i goes to
 * row firstRow + i % 8, with its label in grid column i / 8 * 2 and its edit next to it; column
 * 10, for example, lands on row firstRow + 2, in grid columns 2 and 3. ShowColumns names and shows
 * the first columns and hides the rest.
 */
#include "datasources/ui/column_fields.h"

#include "model/ui/node_dialog_parts.h"
#include "model/ui/variable_edit.h"
#include "platform/ui/control_id.h"

#include <QGridLayout>
#include <QLabel>

namespace datasources::ui {

ColumnFields::ColumnFields(QWidget *dialog, QGridLayout *layout, int firstRow)
{
    for (int i = 0; i < kColumns; ++i) {
        const auto at = std::size_t(i);
        m_labels[at] = model::ui::NodeDialogLabel(u"Index", kFirstLabelId + i, dialog);
        m_edits[at] = new model::ui::CVarEdit(dialog);
        m_edits[at]->setProperty(platform::kIdProperty, kFirstEditId + i);
        const int row = firstRow + i % 8;
        const int column = i / 8 * 2;
        layout->addWidget(m_labels[at], row, column);
        layout->addWidget(m_edits[at], row, column + 1);
    }
}

void ColumnFields::SetTexts(const Texts &texts)
{
    for (std::size_t i = 0; i < kColumns; ++i)
        m_edits[i]->setText(texts[i]);
}

ColumnFields::Texts ColumnFields::GetTexts() const
{
    Texts texts;
    for (std::size_t i = 0; i < kColumns; ++i)
        texts[i] = m_edits[i]->text();
    return texts;
}

void ColumnFields::ShowColumns(const QStringList &names)
{
    // At most sixteen are shown: 20 names show 16, and no names hide every row.
    m_shown = int(std::min<qsizetype>(names.size(), kColumns));
    for (int i = 0; i < kColumns; ++i) {
        const auto at = std::size_t(i);
        const bool shown = i < m_shown;
        // Hidden labels keep their old text.
        if (shown)
            m_labels[at]->setText(names[i]);
        m_labels[at]->setVisible(shown);
        m_edits[at]->setVisible(shown);
    }
}

} // namespace datasources::ui
