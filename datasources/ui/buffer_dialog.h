#pragma once

#include "model/data_nodes.h"

#include <QDialog>

#include <memory>

class QButtonGroup;

namespace model::ui {
class CVarEdit;
}

namespace datasources {
class CBufferFile;
}

namespace datasources::ui {

class ColumnFields;

// The dialog of a Buffer node (template 2082, "Buffer"): the operation (Get Top, Put Bottom or
// Move Top), the signed count of records to move, open only for Move Top, and a variable or
// text per column of the buffer, open only for a get or a put. Without an open buffer it asks
// for one; when there is still none the column rows stay unnamed.
class CBufferDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2082;
    static constexpr int kCountId = 2098;

    explicit CBufferDlg(const model::BufferFields &fields, QWidget *parent = nullptr);
    ~CBufferDlg() override;

    // The fields as edited: the letter of the chosen button (the stored one when the operator
    // kept the button it opened with), the count and all sixteen column texts.
    model::BufferFields Fields() const;

private:
    void update();

    QString m_operation;
    QButtonGroup *m_choices;
    model::ui::CVarEdit *m_count;
    std::unique_ptr<ColumnFields> m_columns;
    std::shared_ptr<CBufferFile> m_buffer;
};

} // namespace datasources::ui
