/*
 * Tests CPromptSheetDlg and the QtPromptSheet service behind model::PromptForJob. The dialog shows
 * the nodes of a model::CPromptSheet as label and edit rows on tabbed CPromptPage pages, and each
 * control is found by its kavelId property. The fixture adds eleven AskingNode prompts, which the
 * dialog lays out as a full first page of ten rows and a second page with one row in use. A page
 * hands its edits back to the nodes when it is left or when Ok is pressed, but not when Cancel is
 * pressed while the page is still shown.
 */
#include "machine/ui/prompt_sheet_dialog.h"
#include "model/item.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/variables.h"
#include "platform/service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace machine;

namespace {

// A node that asks for a value and keeps what the sheet hands back.
class AskingNode : public model::CItem {
public:
    explicit AskingNode(QString label) : CItem(model::NODE_GET_VAR, std::move(label)) {}
    // Label and value both come from the node's text, so each row can be checked against its
    // index: node N3 shows "was N3".
    bool GetPrompt(QString &label, QString &value) const override
    {
        label = GetText();
        value = u"was "_qs + GetText();
        return true;
    }
    // Keeps each text handed back, in order, so a test can tell a single store from none or from
    // two.
    void SetDataText(const QString &text) override { m_stored << text; }
    QStringList m_stored;
};

// Returns the first child of type W whose kavelId property equals id, or null if there is none. A
// child without the property reads as 0.
template <typename W>
W *control(QWidget *parent, int id)
{
    for (W *w : parent->findChildren<W *>())
        if (w->property("kavelId").toInt() == id)
            return w;
    return nullptr;
}

void click(QDialog &dialog, QDialogButtonBox::StandardButton which)
{
    QPushButton *button = dialog.findChild<QDialogButtonBox *>()->button(which);
    QTest::mouseClick(button, Qt::LeftButton);
}

class PromptSheetDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 11; ++i) {
            m_nodes.push_back(std::make_unique<AskingNode>(u"N"_qs + QString::number(i)));
            m_sheet.AddPrompt(m_nodes.back().get());
        }
    }
    // The tab widget's page at index, cast unchecked to CPromptPage.
    CPromptPage *page(int index) { return static_cast<CPromptPage *>(m_dialog->findChild<QTabWidget *>()->widget(index)); }
    // Edit ids run from kFirstEditId by row, the same way on each page.
    QLineEdit *edit(int pageIndex, int row) { return control<QLineEdit>(page(pageIndex), CPromptPage::kFirstEditId + row); }

    void open()
    {
        // The dialog is made only here, after SetUp has filled m_sheet. It is shown so that
        // isVisible reflects each row.
        m_dialog = std::make_unique<CPromptSheetDlg>(m_sheet);
        m_dialog->show();
    }

    std::vector<std::unique_ptr<AskingNode>> m_nodes;
    model::CPromptSheet m_sheet;
    std::unique_ptr<CPromptSheetDlg> m_dialog;
};

TEST_F(PromptSheetDialogTest, ShowsTheRowsInUseWithLabelsAndValues)
{
    open();
    // Eleven prompts fill ten rows on the first page and one row on the second.
    ASSERT_EQ(m_dialog->findChild<QTabWidget *>()->count(), 2);
    for (int row = 0; row < 10; ++row) {
        EXPECT_TRUE(edit(0, row)->isVisible()) << row;
        EXPECT_EQ(edit(0, row)->text(), u"was N"_qs + QString::number(row));
        EXPECT_EQ(control<QLabel>(page(0), CPromptPage::kFirstLabelId + row)->text(), u"N"_qs + QString::number(row));
    }
    // The second page must be current before its rows can report as visible.
    m_dialog->findChild<QTabWidget *>()->setCurrentIndex(1);
    EXPECT_TRUE(edit(1, 0)->isVisible());
    EXPECT_EQ(control<QLabel>(page(1), CPromptPage::kFirstLabelId)->text(), u"N10"_qs);
    // Rows beyond the eleventh prompt are hidden.
    for (int row = 1; row < 10; ++row)
        EXPECT_FALSE(edit(1, row)->isVisible()) << row;
}

TEST_F(PromptSheetDialogTest, OkStoresWhatThePageShows)
{
    open();
    edit(0, 3)->clear();
    QTest::keyClicks(edit(0, 3), "typed, with comma");
    click(*m_dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    // The typed text, comma included, reaches node 3 as one value.
    EXPECT_EQ(m_nodes[3]->m_stored, QStringList{u"typed, with comma"_qs});
    // Ok stores the rows of the shown page, unchanged rows included.
    EXPECT_EQ(m_nodes[0]->m_stored, QStringList{u"was N0"_qs});
    EXPECT_TRUE(m_nodes[10]->m_stored.isEmpty()); // its page was never left
}

TEST_F(PromptSheetDialogTest, EnterInAnEditAnswersOk)
{
    open();
    m_dialog->findChild<QTabWidget *>()->setCurrentIndex(1);
    QTest::keyClicks(edit(1, 0), "!");
    // Return in an edit accepts the dialog as the Ok button would, and stores the shown page.
    QTest::keyClick(edit(1, 0), Qt::Key_Return);
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_nodes[10]->m_stored, QStringList{u"was N10!"_qs});
    EXPECT_EQ(m_nodes[0]->m_stored, QStringList{u"was N0"_qs}); // stored when its page was left
}

TEST_F(PromptSheetDialogTest, LeavingAPageStoresItEvenWhenTheSheetIsCancelled)
{
    open();
    QTest::keyClicks(edit(0, 0), "+1");
    auto *tabs = m_dialog->findChild<QTabWidget *>();
    tabs->setCurrentIndex(1);
    // Switching tabs stores the page that was left right away, before any button is pressed.
    EXPECT_EQ(m_nodes[0]->m_stored, QStringList{u"was N0+1"_qs});
    QTest::keyClicks(edit(1, 0), "+2");
    click(*m_dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    // Cancel stores nothing from the page still shown, and what leaving page 0 stored is kept.
    EXPECT_TRUE(m_nodes[10]->m_stored.isEmpty());
    EXPECT_EQ(m_nodes[0]->m_stored, QStringList{u"was N0+1"_qs});
}

TEST(PromptSheetService, AsksTheVariablesAndStoresTheAnswersOnOk)
{
    model::CKavelTree tree;
    const model::TreeItem a = tree.CreateVariable(u"A"_qs);
    // The dialog-based sheet is lent as the model::PromptSheet service for as long as the
    // registration lives.
    QtPromptSheet sheet;
    platform::ServiceRegistration installed = platform::Service<model::PromptSheet>::Lend(sheet);

    for (const bool ok : {false, true}) {
        // PromptForJob blocks in the modal dialog, so the answer is queued to run once that
        // dialog's event loop is going.
        QTimer::singleShot(0, [ok] {
            auto *dialog = qobject_cast<CPromptSheetDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            QLineEdit *value = control<QLineEdit>(dialog, CPromptPage::kFirstEditId);
            value->setText(ok ? u"yes"_qs : u"no"_qs);
            click(*dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        // The Cancel pass returns false and the Ok pass returns true.
        EXPECT_EQ(model::PromptForJob(tree, model::NODE_VAR_ROOT), ok);
    }
    // The variable ends with the value typed in the Ok pass.
    EXPECT_EQ(static_cast<model::CVar *>(tree.GetItemNode(a))->GetValue(), u"yes"_qs);
    // A job that asks nothing opens no sheet.
    EXPECT_TRUE(model::PromptForJob(tree, model::NODE_ROOT));
}

} // namespace
