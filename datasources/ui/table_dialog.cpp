/*
 * Builds the Table node dialog from its stored fields and rebuilds the column labels whenever the
 * table name changes. updateColumns looks the name up through GetTableFile. When that returns
 * nothing, it loads a private CTableFile just for the column names, held in m_ownTable until the
 * next name or the destructor releases it. Fields reads the name, operation and column texts back.
 */
#include "datasources/ui/table_dialog.h"

#include "datasources/table_file.h"
#include "datasources/ui/column_fields.h"
#include "model/ui/node_dialog_parts.h"
#include "model/ui/widget_utilities.h"
#include "model/working_path.h"
#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

namespace datasources::ui {

CTableDlg::CTableDlg(const model::TableFields &fields, QWidget *parent)
    : QDialog(parent), m_name(new QComboBox(this)), m_operation(new QButtonGroup(this))
{
    setWindowTitle(QStringLiteral("Table"));
    auto *layout = new QGridLayout(this);
    layout->addWidget(model::ui::NodeDialogLabel(u"Table", kTemplateId, this), 0, 0);
    m_name->setProperty(platform::kIdProperty, kNameId);
    m_name->setEditable(true);
    m_name->setInsertPolicy(QComboBox::NoInsert);
    layout->addWidget(m_name, 0, 1, 1, 3);
    // The group's button ids are the control ids, which Fields compares against kPutId.
    for (const auto &[id, text] : {std::pair{kGetId, u"Get"}, std::pair{kPutId, u"Put"}}) {
        auto *button = new QRadioButton(QString::fromUtf16(text), this);
        button->setProperty(platform::kIdProperty, id);
        m_operation->addButton(button, id);
        layout->addWidget(button, 1, id == kGetId ? 0 : 1);
    }
    m_columns = std::make_unique<ColumnFields>(this, layout, 2);
    m_columns->SetTexts(fields.values);
    model::ui::AddOkCancel(this, layout, 10, 4);

    // Any operation text starting with 'P' selects Put; anything else, including an empty text,
    // selects Get.
    m_operation->button(fields.operation.startsWith(u'P') ? kPutId : kGetId)->setChecked(true);
    model::FillComboWithFiles(*m_name, QDir(model::MakeWorkingPath(QStringLiteral("table"))).filePath(QStringLiteral("*.txt")));
    // An exact, case-sensitive match selects the listed file; otherwise the stored name is kept as
    // typed text, whether or not such a file exists.
    const int stored = m_name->findText(fields.table, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (stored >= 0)
        m_name->setCurrentIndex(stored);
    else
        m_name->setEditText(fields.table);
    model::ui::FinishNodeDialog(this, kTemplateId);
    // Labels are loaded here once for a non-empty name. The connection comes afterwards, so
    // filling and selecting in the combo above never calls updateColumns.
    if (!m_name->currentText().isEmpty())
        updateColumns();
    connect(m_name, &QComboBox::currentTextChanged, this, &CTableDlg::updateColumns);
}

CTableDlg::~CTableDlg()
{
    releaseOwnTable();
}

void CTableDlg::releaseOwnTable()
{
    // Only a table loaded by updateColumns is held here, and it is unregistered before the last
    // reference here is dropped.
    if (m_ownTable)
        m_ownTable->Unregister();
    m_ownTable.reset();
}

void CTableDlg::updateColumns()
{
    // Releasing first keeps at most one private table alive at a time.
    releaseOwnTable();
    const QString path = TableFilePath(m_name->currentText());
    std::shared_ptr<CTableFile> table = GetTableFile(path);
    if (!table) {
        platform::UserMessages messages;
        m_ownTable = std::make_shared<CTableFile>();
        // Load problems are gathered in messages and shown, and the table is then used for the
        // labels anyway.
        m_ownTable->Load(path, messages);
        platform::ShowMessages(messages);
        table = m_ownTable;
    }
    QStringList names;
    for (int column = 0; column < table->GetColumnCount(); ++column)
        names << table->GetColumnName(column);
    m_columns->ShowColumns(names);
}

model::TableFields CTableDlg::Fields() const
{
    model::TableFields fields{m_name->currentText(),
                              m_operation->checkedId() == kPutId ? QStringLiteral("P") : QStringLiteral("G"), {}};
    fields.values = m_columns->GetTexts();
    return fields;
}

} // namespace datasources::ui
