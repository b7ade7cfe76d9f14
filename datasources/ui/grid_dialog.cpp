/*
 * Shows a grid's records in a single-selection list and edits them there. Insert, delete, in-place
 * cell edits through CGridEdit and field redefinition through CGridDefine change only the list and
 * m_definition. Each entered text passes acceptable, which asks the grid's RefuseCellText and
 * shows its reason. accept collects the column titles and every row, and stops at the first text
 * the grid refuses. It then hands everything to CGridBase::Rewrite together with m_shown.
 */
#include "datasources/ui/grid_dialog.h"

#include "datasources/ui/grid_define_dialog.h"
#include "datasources/ui/grid_edit.h"
#include "model/language.h"
#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace datasources::ui {

namespace {

constexpr int kNoSelectionText = 275;
// Column titles are cut to this many characters before they are used as field names.
constexpr qsizetype kMaxTitleLength = 511;
// The buttons' words; OK and Cancel take the standard buttons' (GetString of their ids).
constexpr int kInsertText = 365;
constexpr int kDeleteText = 100;
constexpr int kDefineText = 366;

// A button of the dialog with control id `id`, labelled with the language text `textId`.
QPushButton *boxButton(QDialogButtonBox *box, int textId, int id, QDialogButtonBox::ButtonRole role)
{
    QPushButton *added = box->addButton(model::g_language.GetString(textId), role);
    added->setProperty(platform::kIdProperty, id);
    // Without auto-default, a focused Insert, Delete or Define button does not become the default
    // button pressed by Enter.
    added->setAutoDefault(false);
    return added;
}

} // namespace

// m_shown is declared before m_definition, so it is filled by GetContents before m_definition
// copies its definition; reordering those members would break this.
CGridDlg::CGridDlg(CGridBase &grid, const QString &caption, QWidget *parent)
    : QDialog(parent), m_grid(grid), m_shown(grid.GetContents()), m_definition(m_shown.definition),
      m_list(new QTreeWidget(this))
{
    setProperty(platform::kIdProperty, kTemplateId);
    setWindowTitle(caption);
    m_list->setProperty(platform::kIdProperty, kListId);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionsMovable(false);
    m_list->setColumnCount(m_definition.fieldCount);
    // The headers take only the first fieldCount names of the fixed name array.
    m_list->setHeaderLabels(QStringList(m_definition.names.begin(), m_definition.names.begin() + m_definition.fieldCount));
    for (int column = 0; column < m_definition.fieldCount; ++column)
        m_list->setColumnWidth(column, kColumnWidth);
    for (const QStringList &row : m_shown.rows) {
        auto *item = new QTreeWidgetItem(m_list);
        for (int column = 0; column < m_definition.fieldCount; ++column)
            item->setText(column, row.value(column));
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(this);
    // OK and Cancel pass their control ids as text ids, too.
    boxButton(buttons, platform::IDOK, platform::IDOK, QDialogButtonBox::AcceptRole);
    boxButton(buttons, platform::IDCANCEL, platform::IDCANCEL, QDialogButtonBox::RejectRole);
    connect(boxButton(buttons, kInsertText, kInsertId, QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
            &CGridDlg::insertRow);
    connect(boxButton(buttons, kDeleteText, kDeleteId, QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
            &CGridDlg::deleteRow);
    connect(boxButton(buttons, kDefineText, kDefineId, QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
            &CGridDlg::define);
    // accepted goes to this class's accept, which can refuse to close; rejected closes at once.
    connect(buttons, &QDialogButtonBox::accepted, this, &CGridDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &CGridDlg::editCell);
}

void CGridDlg::insertRow()
{
    // Appends by default. With a row selected, the new row goes before it and takes the selection:
    // with row 2 selected, the new item becomes row 2 and the old one row 3.
    int index = m_list->topLevelItemCount();
    if (QTreeWidgetItem *selected = m_list->currentItem(); selected && selected->isSelected()) {
        index = m_list->indexOfTopLevelItem(selected);
        selected->setSelected(false);
    }
    // Only the first column gets a text; the other cells start empty.
    auto *item = new QTreeWidgetItem(QStringList{QStringLiteral("New Item")});
    m_list->insertTopLevelItem(index, item);
    m_list->setFocus();
    m_list->setCurrentItem(item);
    m_list->scrollToItem(item);
}

void CGridDlg::deleteRow()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        platform::ShowMessage(model::g_language.GetString(kNoSelectionText));
        return;
    }
    // With single selection, the front item is the only one; deleting the item removes it from the
    // list.
    delete selected.front();
}

void CGridDlg::define()
{
    GridDefinition shown = m_definition;
    // The define dialog starts from the header's current titles rather than the stored names.
    const QStringList titles = columnTitles();
    for (qsizetype i = 0; i < titles.size() && i < kMaxGridColumns; ++i)
        shown.names[std::size_t(i)] = titles[i];
    CGridDefine dialog(shown, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const GridDefinition defined = dialog.Definition();
    // Only names within the new count are checked. Any refused name leaves the old definition and
    // columns unchanged.
    for (int i = 0; i < defined.fieldCount; ++i)
        if (!acceptable(defined.names[std::size_t(i)]))
            return;
    m_definition = defined;
    const int count = m_definition.fieldCount;
    const int before = m_list->columnCount();
    // Only newly added columns get the standard width, so widths set on columns that are kept stay
    // as they are.
    m_list->setColumnCount(count);
    for (int column = before; column < count; ++column)
        m_list->setColumnWidth(column, kColumnWidth);
    m_list->setHeaderLabels(QStringList(m_definition.names.begin(), m_definition.names.begin() + count));
}

void CGridDlg::editCell(QTreeWidgetItem *item, int column)
{
    if (!item || column < 0 || column >= m_list->columnCount())
        return;
    // The popup covers the cell. The row's top and height come from visualItemRect and the
    // column's left edge from the header, all mapped to screen coordinates as CGridEdit expects.
    const QRect cell = m_list->visualItemRect(item);
    const int left = m_list->header()->sectionViewportPosition(column);
    const QRect rect(m_list->viewport()->mapToGlobal(QPoint(left, cell.top())),
                     QSize(m_list->columnWidth(column), cell.height()));
    CGridEdit editor(item->text(column), rect, this);
    // Esc or a refused text leaves the cell as it was.
    if (editor.exec() == QDialog::Accepted && acceptable(editor.Text()))
        item->setText(column, editor.Text());
}

bool CGridDlg::acceptable(const QString &text)
{
    // An empty refusal means the grid can hold the text.
    const QString refusal = m_grid.RefuseCellText(text);
    if (!refusal.isEmpty())
        platform::ShowMessage(refusal, platform::MessageButtons::Ok, platform::MessageIcon::Warning);
    return refusal.isEmpty();
}

QStringList CGridDlg::columnTitles() const
{
    QStringList titles;
    for (int column = 0; column < m_list->columnCount(); ++column)
        titles << m_list->headerItem()->text(column).left(kMaxTitleLength);
    return titles;
}

void CGridDlg::accept()
{
    GridDefinition definition = m_definition;
    const QStringList titles = columnTitles();
    // define keeps the column count equal to m_definition.fieldCount, so this normally restates
    // it. Names beyond kMaxGridColumns are not copied.
    definition.fieldCount = int(titles.size());
    for (qsizetype i = 0; i < titles.size() && i < kMaxGridColumns; ++i)
        definition.names[std::size_t(i)] = titles[i];
    // Titles are checked before any row, so a refused field name is reported first.
    for (const QString &title : titles)
        if (!acceptable(title))
            return;
    std::vector<QStringList> rows;
    for (int index = 0; index < m_list->topLevelItemCount(); ++index) {
        QTreeWidgetItem *item = m_list->topLevelItem(index);
        QStringList texts;
        // Every row is read at the full column count, so an inserted row gets empty texts for the
        // columns it never had.
        for (int column = 0; column < m_list->columnCount(); ++column)
            texts << item->text(column);
        // A text the grid cannot hold (one the file already had) stays in the list for the
        // operator to change, instead of its record being left out.
        for (const QString &text : std::as_const(texts)) {
            if (!acceptable(text)) {
                m_list->setCurrentItem(item);
                m_list->scrollToItem(item);
                return;
            }
        }
        rows.push_back(texts);
    }
    // One Rewrite call passes the grid the new definition, every row in list order and the
    // contents the dialog opened on. Rows it refuses are only reported, and the dialog still
    // closes.
    const std::vector<RefusedRow> refused = m_grid.Rewrite(definition, rows, &m_shown);
    if (!refused.empty())
        platform::ShowMessage(RefusedRowsText(refused), platform::MessageButtons::Ok, platform::MessageIcon::Warning);
    QDialog::accept();
}

} // namespace datasources::ui
