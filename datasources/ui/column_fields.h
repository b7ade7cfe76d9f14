#pragma once

#include <QString>
#include <QStringList>

#include <array>

class QGridLayout;
class QLabel;
class QWidget;

namespace model::ui {
class CVarEdit;
}

namespace datasources::ui {

// The sixteen column rows that the Buffer, Table and manual-entry dialogs share: a label
// (ids 1101 to 1116, "Index" until a grid names it) and an edit (ids 1080 to 1095) per column.
// Lives on the UI thread with its dialog.
class ColumnFields {
public:
    static constexpr int kColumns = 16;
    static constexpr int kFirstEditId = 1080;
    static constexpr int kFirstLabelId = 1101;

    // Adds the rows to `layout` from `firstRow` on, two columns of eight.
    ColumnFields(QWidget *dialog, QGridLayout *layout, int firstRow);

    // Shows a label and an edit for each name, the label showing the name; hides the others.
    void ShowColumns(const QStringList &names);
    // The number of columns ShowColumns showed; 0 before it was called.
    int ShownCount() const { return m_shown; }

    using Texts = std::array<QString, kColumns>;
    void SetTexts(const Texts &texts);
    // The texts of all sixteen edits, shown or not.
    Texts GetTexts() const;

    model::ui::CVarEdit *Edit(int column) const { return m_edits[std::size_t(column)]; }

private:
    std::array<QLabel *, kColumns> m_labels{};
    std::array<model::ui::CVarEdit *, kColumns> m_edits{};
    int m_shown = 0;
};

} // namespace datasources::ui

