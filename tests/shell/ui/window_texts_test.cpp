// Every window the program can open, in each language of the shipped language file, on the
// offscreen platform in a main window of 1000 x 700 pixels: no menu, dialog title or label
// shows a bare number (the text id of a text the language file lacks) or "InvalidStrID"; every
// standard button of the program's dialogs and message boxes speaks the language; the property
// sheets and their pages carry their own titles, not a text of another dialog that shares an id;
// the buttons the program makes itself speak the language.
// Every answer of a message box and of an alert has its key, in every language.

#include "model/ui/language_ui.h"
#include "platform/ui/qt_user_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tools/kavel-guide/window_tour.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>

#include <map>
#include <set>
#include <vector>

namespace {

// The text as the operator reads it: without the accelerator marks and the shortcut after a
// tab.
QString shown(QString text)
{
    text = text.section(u'\t', 0, 0);
    text.remove(u'&');
    return text.trimmed();
}

bool isBareNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral(R"(^\d+$)"));
    const QString seen = shown(text);
    return number.match(seen).hasMatch() || seen == u"InvalidStrID";
}

// The controls 1000 to 1999 show values (counts, positions, versions), which may be numbers.
bool showsAValue(const QWidget &widget)
{
    bool hasId = false;
    const int id = widget.property("kavelId").toInt(&hasId);
    return hasId && id >= 1000 && id < 2000;
}

// The words of the standard buttons in each shipped language.
const std::map<QString, std::map<QDialogButtonBox::StandardButton, QString>> kButtonWords = {
    {u"English"_qs,
     {{QDialogButtonBox::Ok, u"OK"_qs},
      {QDialogButtonBox::Cancel, u"Cancel"_qs},
      {QDialogButtonBox::Abort, u"Abort"_qs},
      {QDialogButtonBox::Retry, u"Retry"_qs},
      {QDialogButtonBox::Ignore, u"Ignore"_qs},
      {QDialogButtonBox::Yes, u"Yes"_qs},
      {QDialogButtonBox::No, u"No"_qs}}},
    {u"Deutsch"_qs,
     {{QDialogButtonBox::Ok, u"OK"_qs},
      {QDialogButtonBox::Cancel, u"Abbrechen"_qs},
      {QDialogButtonBox::Abort, u"Abbruch"_qs},
      {QDialogButtonBox::Retry, u"Wiederholen"_qs},
      {QDialogButtonBox::Ignore, u"Ignorieren"_qs},
      {QDialogButtonBox::Yes, u"Ja"_qs},
      {QDialogButtonBox::No, u"Nein"_qs}}},
};

// Texts that a window of the tour shows in a language, in one of its labels: the texts the
// program takes from elsewhere than a control's id (the framework's question, a dialog whose
// static texts have their own text ids).
const std::map<std::pair<QString, QString>, QString> kWindowLabels = {
    {{u"English"_qs, u"save_prompt"_qs}, u"Save changes to Bracket.kvl?"_qs},
    {{u"Deutsch"_qs, u"save_prompt"_qs}, u"Änderungen an Bracket.kvl speichern?"_qs},
    {{u"English"_qs, u"setup_tcp"_qs}, u"Host name or ip address"_qs},
    {{u"Deutsch"_qs, u"setup_tcp"_qs}, u"Hostname oder IP-Adresse"_qs},
};

// The words of the buttons of a window of the tour in a language, as the operator reads them:
// buttons of the program's own making, which the standard buttons' check does not cover.
const std::map<std::pair<QString, QString>, QStringList> kWindowButtons = {
    {{u"English"_qs, u"edit_table_2"_qs}, {u"OK"_qs, u"Insert"_qs, u"Delete"_qs, u"Define"_qs, u"Cancel"_qs}},
    {{u"Deutsch"_qs, u"edit_table_2"_qs}, {u"OK"_qs, u"Einfügen"_qs, u"Löschen"_qs, u"Festlegen"_qs, u"Abbrechen"_qs}},
};

// The title of a property sheet and the titles of its pages' tabs.
struct SheetTitles {
    QString title;
    QStringList tabs;
};

// The property sheets of the tour as each shipped language titles them: a sheet or a page that
// takes a text another dialog's control shares its id with shows that dialog's word here.
const std::map<std::pair<QString, QString>, SheetTitles> kSheetTitles = {
    {{u"English"_qs, u"setup_speed"_qs}, {u"Speed"_qs, {u"Stylus"_qs}}},
    {{u"Deutsch"_qs, u"setup_speed"_qs}, {u"Geschwindigkeit"_qs, {u"Nadel"_qs}}},
};

class TextCheck {
public:
    explicit TextCheck(QString language) : m_language(std::move(language)) {}

    void Window(const QString &name, QWidget &window)
    {
        m_visited.insert(name);
        check(name, QStringLiteral("title"), window.windowTitle());
        buttonWords(name, window);
        sheetTitles(name, window);
        windowLabels(name, window);
        windowButtons(name, window);
        for (const QLabel *label : window.findChildren<QLabel *>())
            if (!showsAValue(*label) && !inStatusBar(*label) && !numbersAField(*label))
                check(name, QStringLiteral("label"), label->text());
        for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
            if (!showsAValue(*button))
                check(name, QStringLiteral("button"), button->text());
        for (const QGroupBox *group : window.findChildren<QGroupBox *>())
            check(name, QStringLiteral("group"), group->title());
        for (const QTabWidget *tabs : window.findChildren<QTabWidget *>())
            for (int i = 0; i < tabs->count(); ++i)
                check(name, QStringLiteral("tab"), tabs->tabText(i));
        if (auto *menu = qobject_cast<QMenu *>(&window))
            menuTexts(name, *menu);
        if (auto *main = qobject_cast<QMainWindow *>(&window)) {
            for (QAction *action : main->menuBar()->actions())
                actionTexts(name, *action);
            for (QMenu *menu : main->findChildren<QMenu *>())
                menuTexts(name, *menu);
        }
    }

    const std::set<QString> &Visited() const { return m_visited; }
    const std::set<QString> &SheetsSeen() const { return m_sheets; }
    const std::set<QString> &ButtonWindowsSeen() const { return m_buttonWindows; }
    const std::set<QString> &FileDialogsSeen() const { return m_fileDialogs; }
    std::size_t Checked() const { return m_checked; }

private:
    // The grid definition numbers its sixteen field names 1 to 16.
    static bool numbersAField(const QLabel &label)
    {
        bool isNumber = false;
        const int number = label.text().toInt(&isNumber);
        return isNumber && number >= 1 && number <= 16 && label.window()->inherits("datasources::ui::CGridDefine");
    }

    static bool inStatusBar(const QWidget &widget)
    {
        for (const QWidget *up = widget.parentWidget(); up; up = up->parentWidget())
            if (qobject_cast<const QStatusBar *>(up))
                return true;
        return false;
    }

    // The toolkit's own file dialog takes its words (its Cancel here) from the toolkit's
    // translation, the program's dialogs from the language file: both speak the language.
    void buttonWords(const QString &name, QWidget &window)
    {
        if (qobject_cast<QFileDialog *>(&window))
            m_fileDialogs.insert(name);
        const auto words = kButtonWords.find(m_language);
        ASSERT_NE(words, kButtonWords.end()) << "no button words for " << m_language.toStdString();
        for (const QDialogButtonBox *box : window.findChildren<QDialogButtonBox *>())
            for (QAbstractButton *button : box->buttons()) {
                const auto word = words->second.find(box->standardButton(button));
                if (word == words->second.end())
                    continue;
                ++m_checked;
                EXPECT_EQ(shown(button->text()).toStdString(), word->second.toStdString())
                    << m_language.toStdString() << ", " << name.toStdString() << ": button";
            }
    }

    void windowLabels(const QString &name, QWidget &window)
    {
        const auto text = kWindowLabels.find({m_language, name});
        if (text == kWindowLabels.end())
            return;
        QStringList labels;
        for (const QLabel *label : window.findChildren<QLabel *>())
            labels << label->text();
        EXPECT_TRUE(labels.contains(text->second))
            << m_language.toStdString() << ", " << name.toStdString() << ": " << labels.join(u'|').toStdString();
    }

    void windowButtons(const QString &name, QWidget &window)
    {
        const auto words = kWindowButtons.find({m_language, name});
        if (words == kWindowButtons.end())
            return;
        m_buttonWindows.insert(name);
        QStringList buttons;
        for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
            buttons << shown(button->text());
        for (const QString &word : words->second)
            EXPECT_TRUE(buttons.contains(word)) << m_language.toStdString() << ", " << name.toStdString() << ": no button "
                                                << word.toStdString() << " in " << buttons.join(u'|').toStdString();
    }

    void sheetTitles(const QString &name, QWidget &window)
    {
        const auto titles = kSheetTitles.find({m_language, name});
        if (titles == kSheetTitles.end())
            return;
        m_sheets.insert(name);
        EXPECT_EQ(window.windowTitle().toStdString(), titles->second.title.toStdString())
            << m_language.toStdString() << ", " << name.toStdString();
        QStringList tabs;
        for (const QTabWidget *pages : window.findChildren<QTabWidget *>())
            for (int i = 0; i < pages->count(); ++i)
                tabs << shown(pages->tabText(i));
        EXPECT_EQ(tabs.join(u'|').toStdString(), titles->second.tabs.join(u'|').toStdString())
            << m_language.toStdString() << ", " << name.toStdString();
    }

    void check(const QString &window, const QString &what, const QString &text)
    {
        ++m_checked;
        EXPECT_FALSE(isBareNumber(text)) << m_language.toStdString() << ", " << window.toStdString() << ": " << what.toStdString()
                                         << " \"" << text.toStdString() << "\"";
    }

    void actionTexts(const QString &window, QAction &action)
    {
        if (action.isSeparator() || !action.isVisible())
            return;
        check(window, QStringLiteral("menu item"), action.text());
        if (QMenu *submenu = action.menu())
            menuTexts(window, *submenu);
    }

    void menuTexts(const QString &window, QMenu &menu)
    {
        check(window, QStringLiteral("menu"), menu.title().isEmpty() ? QStringLiteral("-") : menu.title());
        for (QAction *action : menu.actions())
            actionTexts(window, *action);
    }

    QString m_language;
    std::set<QString> m_visited;
    std::set<QString> m_sheets;
    std::set<QString> m_buttonWindows;
    std::set<QString> m_fileDialogs;
    std::size_t m_checked = 0;
};

QStringList shippedLanguages()
{
    QFile file(QStringLiteral(KAVEL_RESOURCES "/language.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList header = QString::fromUtf8(file.readLine()).trimmed().split(u'\t', Qt::SkipEmptyParts);
    header.removeFirst();
    return header;
}

// The windows the tour must reach, whatever else it finds: the main window, its menus, a
// dialog of each kind of node, the setup, diagnostic and administrator dialogs, the alerts
// and the dialogs a running job asks with.
const char *const kExpectedWindows[] = {
    "main_window",       "tree_menu",         "node_root",         "node_mark_text",  "node_mark_logo",
    "node_mark_2d",      "node_path_thru",    "node_if",           "node_output",     "node_wait_input",
    "node_delay",        "node_matrix",       "node_get_variable", "node_put_variable", "node_table",
    "node_buffer",       "node_data_file",    "node_background",   "node_goto",       "node_label",
    "node_call",         "node_say",          "node_variable",     "setup_machine",   "setup_predefined",
    "setup_speed",       "setup_field",       "setup_aux_port",    "setup_tcp",       "view_io_port",
    "view_encoder",      "about",             "edit_counter",      "edit_table_2",    "edit_buffer_2",
    "set_password",      "user_access",       "logon",             "alert_motor",     "alert_estop",
    "alert_removed",     "count",             "prompt_sheet",      "variable_prompt",
    "debug_window",      "progress",          "splash",            "save_prompt",
};

TEST(WindowTextsTest, NoWindowShowsABareNumberInAnyLanguage)
{
    const QStringList languages = shippedLanguages();
    ASSERT_GE(languages.size(), 2);
    for (const QString &language : languages) {
        TextCheck check(language);
        const QString pictures = QStringLiteral(KAVEL_ARTEFACTS "/windows/") + language;
        QDir(pictures).removeRecursively();
        QDir().mkpath(pictures);
        QString error;
        ASSERT_TRUE(guide::RunWindowTour(
            QStringLiteral(KAVEL_RUN_DIR "/qz"), QStringLiteral(KAVEL_RESOURCES "/language.txt"), language,
            [&](const QString &name, QWidget &window) {
                if (name == u"main_window") {
                    EXPECT_EQ(window.size(), QSize(1000, 700));
                }
                window.grab().save(pictures + u'/' + name + QStringLiteral(".png"));
                check.Window(name, window);
            },
            &error))
            << error.toStdString();
        for (const char *name : kExpectedWindows)
            EXPECT_TRUE(check.Visited().contains(QString::fromLatin1(name))) << language.toStdString() << ": " << name;
        for (const auto &[key, titles] : kSheetTitles) {
            if (key.first == language) {
                EXPECT_TRUE(check.SheetsSeen().contains(key.second)) << language.toStdString() << ": " << key.second.toStdString();
            }
        }
        for (const auto &[key, words] : kWindowButtons) {
            if (key.first == language) {
                EXPECT_TRUE(check.ButtonWindowsSeen().contains(key.second))
                    << language.toStdString() << ": " << key.second.toStdString();
            }
        }
        EXPECT_GT(check.Checked(), 1000u) << language.toStdString();
        EXPECT_FALSE(check.FileDialogsSeen().empty()) << language.toStdString() << ": no file dialog";
    }
}

// A box that the program asks with, answered from the keyboard: `answer` is the one the
// operator wants, `plainLetter` presses its letter alone instead of with Alt.
struct KeyCase {
    platform::MessageButtons buttons;
    int answer;
    bool plainLetter;
};

const KeyCase kKeyCases[] = {
    {platform::MessageButtons::YesNo, platform::IDYES, false},
    {platform::MessageButtons::YesNo, platform::IDNO, false},
    {platform::MessageButtons::YesNo, platform::IDNO, true},
    {platform::MessageButtons::YesNoCancel, platform::IDNO, false},
    {platform::MessageButtons::YesNoCancel, platform::IDYES, true},
    {platform::MessageButtons::RetryCancel, platform::IDRETRY, false},
};

// The key of the button that answers `answer` in the open box: the letter its label marks.
// Nothing when the box has no such button or its label marks no letter.
std::optional<QChar> acceleratorOf(QWidget &box, int answer)
{
    for (QAbstractButton *button : box.findChildren<QAbstractButton *>()) {
        const QVariant standard = button->property("kavelAnswer");
        const bool answers = (standard.isValid() ? standard : button->property("kavelId")).toInt() == answer;
        const qsizetype mark = button->text().indexOf(u'&');
        if (answers && mark >= 0 && mark + 1 < button->text().size())
            return button->text().at(mark + 1).toUpper();
    }
    return std::nullopt;
}

// Presses the key of `answer` in the next box that opens, as the operator would.
void pressWhenOpen(int answer, bool plainLetter, std::optional<QChar> &pressed)
{
    QTimer::singleShot(0, [=, &pressed] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box) {
            pressWhenOpen(answer, plainLetter, pressed);
            return;
        }
        if (auto *message = qobject_cast<QMessageBox *>(box))
            for (QAbstractButton *button : message->buttons()) {
                const QMessageBox::StandardButton standard = message->standardButton(button);
                if (standard == QMessageBox::NoButton)
                    continue; // the alert's own buttons carry their answers as their ids
                button->setProperty("kavelAnswer", standard == QMessageBox::Yes     ? platform::IDYES
                                                   : standard == QMessageBox::No    ? platform::IDNO
                                                   : standard == QMessageBox::Retry ? platform::IDRETRY
                                                   : standard == QMessageBox::Ok    ? platform::IDOK
                                                                                    : platform::IDCANCEL);
            }
        pressed = acceleratorOf(*box, answer);
        if (!pressed) {
            box->close();
            return;
        }
        // The box has the keyboard, as a window system gives it a new box.
        box->activateWindow();
        if (!QTest::qWaitForWindowActive(box)) {
            box->close();
            return;
        }
        const auto key = Qt::Key(QKeySequence(QString(*pressed))[0].key());
        QTest::keyClick(box, key, plainLetter ? Qt::NoModifier : Qt::AltModifier);
        // A box the key leaves open is closed unanswered, so that the test fails rather than
        // waits for ever.
        const QPointer<QWidget> open(box);
        if (!QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 60000) && open)
            open->close();
    });
}

TEST(WindowTextsTest, EveryAnswerOfABoxHasItsKeyInEveryLanguage)
{
    const QStringList languages = shippedLanguages();
    ASSERT_GE(languages.size(), 2);
    for (const QString &language : languages) {
        const testing_support::ScopedLanguage loaded(QStringLiteral(KAVEL_RESOURCES), language);
        ASSERT_TRUE(loaded.loaded()) << language.toStdString();
        platform::QtUserDialogs dialogs(model::ButtonText);
        for (const KeyCase &c : kKeyCases) {
            std::optional<QChar> pressed;
            pressWhenOpen(c.answer, c.plainLetter, pressed);
            EXPECT_EQ(dialogs.messageBox(u"Save changes to Untitled?"_qs, c.buttons, platform::MessageIcon::Question),
                      c.answer)
                << language.toStdString() << ", answer " << c.answer << (c.plainLetter ? " by its letter" : " by Alt")
                << ", key " << (pressed ? QString(*pressed).toStdString() : std::string("none"));
        }
        // The alert's two answers, each by Alt and its letter and by its letter alone.
        for (const int answer : {platform::IDIGNORE, platform::IDABORT})
            for (const bool plainLetter : {false, true}) {
                std::optional<QChar> pressed;
                pressWhenOpen(answer, plainLetter, pressed);
                EXPECT_EQ(dialogs.alertBox(u"USB1"_qs, u"Motor paused"_qs), answer)
                    << language.toStdString() << ", alert answer " << answer
                    << (plainLetter ? " by its letter" : " by Alt") << ", key "
                    << (pressed ? QString(*pressed).toStdString() : std::string("none"));
            }
    }
}

} // namespace
