#include "model/ui/language_ui.h"

#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

QAction *command(QMenu *menu, const QString &text, int id)
{
    QAction *action = menu->addAction(text);
    action->setProperty("kavelId", id);
    return action;
}

QStringList texts(const QWidget *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions())
        out.append(action->text());
    return out;
}

class LanguageUiTest : public ::testing::Test {
protected:
    LanguageUiTest()
    {
        QByteArray file = "ID\tEnglish\tDeutsch\n";
        for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 47, 49, 50, 51, 52, 62, 63, 100, 167, 249, 257, 258, 259, 260, 261})
            file += QByteArray::number(id) + "\tE" + QByteArray::number(id) + "\tD" +
                    QByteArray::number(id) + "\n";
        m_dir.write("language.txt", file);
        platform::UserMessages messages;
        EXPECT_TRUE(m_language.Load("Deutsch", messages));
        EXPECT_TRUE(messages.empty());
    }

    TempFolder m_dir;
    ScopedWorkingDirectory m_wd{m_dir.path()};
    RecordingDialogs m_dialogs;
    model::CLanguage m_language;
};

TEST_F(LanguageUiTest, MainMenuPopupsAreNumberedDepthFirstAndSpareLanguageItemsGo)
{
    QMenuBar bar;
    QMenu *file = bar.addMenu("&File");
    file->addMenu("&Import");
    command(file, "E&xit", 2100);
    command(file, "No text", 2150);
    file->addSeparator();
    bar.addMenu("&Edit");
    QMenu *setup = bar.addMenu("&Setup");
    QMenu *language = setup->addMenu("&Language");
    for (int id = 1901; id <= 1909; ++id)
        command(language, QString::number(id), id);
    for (const char *name : {"&View", "&Window", "&Help"})
        bar.addMenu(name);

    int counter = 0;
    model::TranslateMenu(m_language, &bar, &counter);

    EXPECT_EQ(counter, 8);
    EXPECT_EQ(texts(&bar), (QStringList{"D1", "D3", "D4", "D6", "D7", "D8"}));
    EXPECT_EQ(texts(file), (QStringList{"D2", "D100", "150", ""}));
    EXPECT_EQ(texts(setup), (QStringList{"D5"}));
    EXPECT_EQ(texts(language), (QStringList{"English", "Deutsch"}));
}

TEST_F(LanguageUiTest, TreeMenuStartsAtFortyNine)
{
    QMenu menu;
    QMenu *tree = menu.addMenu("Tree");
    tree->addMenu("New function...");
    tree->addMenu("Var");
    int counter = 49;
    model::TranslateMenu(m_language, &menu, &counter);
    EXPECT_EQ(texts(&menu), (QStringList{"D50"}));
    EXPECT_EQ(texts(tree), (QStringList{"D51", "D52"}));
}

TEST_F(LanguageUiTest, DialogControlsTakeTheirTextsAndNoKeepsItsLabel)
{
    QDialog dialog;
    dialog.setWindowTitle("Template");
    struct Control {
        int id;
        const char *label;
        const char *expected;
    };
    const Control buttons[] = {
        {2100, "Clear", "D100"}, {2061, "Keep", "Keep"}, {2401, "Keep too", "Keep too"},
        {1, "OK", "D257"},       {2, "Cancel", "D258"},  {3, "Abort", "D259"},
        {4, "Four", "D4"},       {5, "Ignore", "D260"},  {6, "Yes", "D261"},
        {7, "No", "No"},         {1077, "List", "List"},
    };
    QList<QPushButton *> made;
    for (const Control &c : buttons) {
        made.append(new QPushButton(c.label, &dialog));
        made.back()->setProperty("kavelId", c.id);
    }
    auto *label = new QLabel("label", &dialog);
    label->setProperty("kavelId", 2062);
    auto *group = new QGroupBox("group", &dialog);
    group->setProperty("kavelId", 2063);

    model::TranslateDialog(m_language, &dialog, 2167);

    for (qsizetype i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->text(), QString(buttons[i].expected)) << buttons[i].id;
    EXPECT_EQ(label->text(), u"D62");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(group->title(), u"D63");
    EXPECT_EQ(dialog.windowTitle(), u"D167");
}

// Where one id serves two places, the one that carries its own text id shows that text: a
// command whose id names a popup's text, a dialog and a label whose template id names another.
TEST_F(LanguageUiTest, AnItemsOwnTextIdTakesThePlaceOfItsIdsText)
{
    QMenuBar bar;
    QMenu *setup = bar.addMenu("&Setup");
    QAction *tcp = command(setup, "&TCP/IP...", 2050);
    tcp->setProperty(model::kTextIdProperty, 49);
    QAction *plain = command(setup, "Plain", 2008);
    int counter = 49;
    model::TranslateMenu(m_language, &bar, &counter);
    EXPECT_EQ(setup->title(), u"D50");
    EXPECT_EQ(tcp->text(), u"D49");
    EXPECT_EQ(plain->text(), u"D8");

    QDialog dialog;
    dialog.setProperty(model::kTextIdProperty, 249);
    auto *own = new QLabel("Quanity", &dialog);
    own->setProperty("kavelId", 2094);
    own->setProperty(model::kTextIdProperty, 249);
    auto *other = new QLabel("Task", &dialog);
    other->setProperty("kavelId", 2062);
    model::TranslateDialog(m_language, &dialog, 2094);
    EXPECT_EQ(dialog.windowTitle(), u"D249");
    EXPECT_EQ(own->text(), u"D249");
    EXPECT_EQ(other->text(), u"D62");
}

} // namespace
