#pragma once

#include "datasources/grid_base.h"

#include <QDialog>

#include <memory>

namespace datasources {
class CBufferFile;
}

namespace datasources::ui {

class ColumnFields;

// The operator's entry of one record (template 201, captioned and labelled like the Buffer
// dialog): a text per column of the buffer, each labelled with the column's name.
class CBufferManual : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 201;

    explicit CBufferManual(const CBufferFile &buffer, QWidget *parent = nullptr);
    ~CBufferManual() override;

    // The texts as entered, one per column (the columns beyond the buffer's are empty).
    GridRow Fields() const;

private:
    std::unique_ptr<ColumnFields> m_columns;
};

} // namespace datasources::ui
