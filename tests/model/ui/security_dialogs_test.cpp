#include "model/security.h"
#include "model/ui/security_dialogs.h"

#include "tests/support/dialog_controls.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using testing_support::WithId;
using model::CSecurity;
using model::ui::CLogon;
using model::ui::CSecurityDialog;
using model::ui::CSetPassword;
using testing_support::RecordingDialogs;
using testing_support::TempFolder;

// Runs `act` on the next modal dialog of type T as soon as it is open.
template <typename T>
void whenOpen(std::function<void(T &)> act)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start(5);
}

void typeInto(QDialog &dialog, int id, const QString &text)
{
    QLineEdit *edit = WithId<QLineEdit>(dialog, id);
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
}

QPushButton *okOf(QDialog &dialog)
{
    return WithId<QPushButton>(dialog, 1);
}

class SecurityDialogsTest : public ::testing::Test {
protected:
    SecurityDialogsTest()
    {
        m_security.LoadAccess();
        platform::UserMessages messages;
        EXPECT_TRUE(m_security.ChangePassword("right", messages));
        m_security.Logoff();
    }

    TempFolder m_dir;
    CSecurity m_security{platform::SettingsStore(m_dir.filePath("kavelmark.ini"))};
    RecordingDialogs m_dialogs;
};

// A clock the test moves: its wake-ups run when the test moves the time past them.
class ManualClock : public model::ui::LogonClock {
public:
    CSecurity::Clock::time_point Now() const override { return m_now; }
    void WakeAfter(std::chrono::milliseconds wait, QObject *context, std::function<void()> wake) override
    {
        m_wakes.push_back({m_now + wait, context, std::move(wake)});
    }
    void Advance(std::chrono::milliseconds by)
    {
        m_now += by;
        std::vector<Wake> due;
        std::erase_if(m_wakes, [&](Wake &w) {
            if (w.at > m_now)
                return false;
            due.push_back(std::move(w));
            return true;
        });
        for (Wake &w : due)
            if (w.context)
                w.wake();
    }

private:
    struct Wake {
        CSecurity::Clock::time_point at;
        QPointer<QObject> context;
        std::function<void()> wake;
    };
    CSecurity::Clock::time_point m_now = CSecurity::Clock::time_point() + std::chrono::hours(1);
    std::vector<Wake> m_wakes;
};

// The operator reads each message for `reading` on the manual clock before dismissing it.
class ReadingOperator : public platform::UserDialogs {
public:
    ReadingOperator(ManualClock &clock, std::chrono::milliseconds reading) : m_clock(clock), m_reading(reading) {}
    int messageBox(const QString &text, platform::MessageButtons, platform::MessageIcon) override
    {
        m_messages << text;
        m_clock.Advance(m_reading);
        return platform::IDOK;
    }
    int alertBox(const QString &, const QString &text) override { return messageBox(text, {}, {}); }
    QStringList m_messages;

private:
    ManualClock &m_clock;
    std::chrono::milliseconds m_reading;
    platform::ServiceRegistration m_installed = platform::Service<platform::UserDialogs>::Lend(*this);
};

// A wrong password's wait runs from the moment the operator dismisses its message; meanwhile
// the next logon dialog opens with OK held back and the program goes on, and OK comes back
// when the wait is over.
TEST_F(SecurityDialogsTest, AWrongPasswordMakesTheNextLogonWaitWhileTheProgramGoesOn)
{
    using namespace std::chrono_literals;
    ManualClock clock;
    ReadingOperator reader(clock, 10s);
    whenOpen<CLogon>([](CLogon &dialog) {
        typeInto(dialog, CLogon::kPasswordId, "wrong");
        okOf(dialog)->click();
    });
    EXPECT_FALSE(model::ui::Logon(m_security, nullptr, clock));
    EXPECT_EQ(reader.m_messages, QStringList{"Wrong password."});
    EXPECT_FALSE(m_security.IsAdministrator());
    // The operator read the message for 10 s; the whole wait is still to come.
    EXPECT_EQ(m_security.RemainingDelay(clock.Now()), 1000ms);

    // The next logon opens at once, with OK held back for the wait; other work runs on.
    bool otherWorkRan = false, okWasHeld = false, okHeldBeforeTheEnd = false, okCameBack = false;
    QTimer::singleShot(0, [&] { otherWorkRan = true; });
    whenOpen<CLogon>([&](CLogon &dialog) {
        okWasHeld = !okOf(dialog)->isEnabled();
        typeInto(dialog, CLogon::kPasswordId, "right");
        clock.Advance(999ms);
        okHeldBeforeTheEnd = !okOf(dialog)->isEnabled();
        clock.Advance(1ms);
        okCameBack = okOf(dialog)->isEnabled();
        okOf(dialog)->click();
    });
    EXPECT_TRUE(model::ui::Logon(m_security, nullptr, clock));
    EXPECT_TRUE(okWasHeld);
    EXPECT_TRUE(okHeldBeforeTheEnd);
    EXPECT_TRUE(otherWorkRan);
    EXPECT_TRUE(okCameBack);
    EXPECT_TRUE(m_security.IsAdministrator());
    EXPECT_EQ(m_security.LogonDelay(), 2000u);
}

TEST_F(SecurityDialogsTest, TheFirstLogonSetsThePassword)
{
    TempFolder empty;
    CSecurity fresh{platform::SettingsStore(empty.filePath("kavelmark.ini"))};
    fresh.LoadAccess();
    whenOpen<CSetPassword>([](CSetPassword &dialog) {
        typeInto(dialog, CSetPassword::kPasswordId, "first");
        typeInto(dialog, CSetPassword::kConfirmId, "first");
        okOf(dialog)->click();
    });
    EXPECT_TRUE(model::ui::Logon(fresh, nullptr));
    EXPECT_TRUE(fresh.IsAdministrator());
    CSecurity reread{platform::SettingsStore(empty.filePath("kavelmark.ini"))};
    reread.LoadAccess();
    EXPECT_EQ(reread.Logon("first", CSecurity::Clock::now()), CSecurity::LogonResult::Accepted);
}

TEST_F(SecurityDialogsTest, SetPasswordAcceptsOnlyTwoEqualTexts)
{
    CSetPassword dialog;
    const struct {
        const char *password, *confirm;
        bool enabled;
    } cases[] = {
        {"", "", false}, {"a", "", false}, {"a", "b", false}, {"Pass", "pass", false}, {"Pass", "Pass", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.password) + "/" + c.confirm);
        typeInto(dialog, CSetPassword::kPasswordId, c.password);
        typeInto(dialog, CSetPassword::kConfirmId, c.confirm);
        EXPECT_EQ(okOf(dialog)->isEnabled(), c.enabled);
    }
}

TEST_F(SecurityDialogsTest, TheRightsEditorShowsAndWritesTheLockedCommands)
{
    // Entry 2 locked, entry 3 holding a word of neither form.
    m_security.SetLocked(2, true);
    platform::UserMessages messages;
    ASSERT_TRUE(m_security.SaveAccess(messages));
    platform::SettingsStore(m_dir.filePath("kavelmark.ini"))
        .WriteNumber(platform::SettingsStore::kDataKey, u"7df", 12345);
    m_security.LoadAccess();

    whenOpen<CSecurityDialog>([](CSecurityDialog &dialog) {
        QTreeWidget *list = dialog.List();
        EXPECT_EQ(list->topLevelItem(0)->text(0), "File New");
        EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);
        EXPECT_EQ(list->topLevelItem(3)->checkState(0), Qt::Checked);
        EXPECT_EQ(list->topLevelItem(4)->checkState(0), Qt::Unchecked);
        list->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
        list->topLevelItem(38)->setCheckState(0, Qt::Checked);
        okOf(dialog)->click();
    });
    model::ui::EditAccess(m_security, nullptr);

    CSecurity reread{platform::SettingsStore(m_dir.filePath("kavelmark.ini"))};
    reread.LoadAccess();
    EXPECT_FALSE(reread.IsLocked(2));
    EXPECT_EQ(reread.Entries()[3].access, CSecurity::LockedForm(2015));
    EXPECT_TRUE(reread.IsLocked(38));
    EXPECT_FALSE(reread.IsAccessAllowed(108));
}

TEST_F(SecurityDialogsTest, ClicksTickBoxesWithoutMovingTheSelection)
{
    CSecurityDialog dialog(m_security);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget *list = dialog.List();
    list->setCurrentItem(list->topLevelItem(0));
    const QRect row = list->visualItemRect(list->topLevelItem(3));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    EXPECT_TRUE(list->selectedItems().isEmpty() || list->selectedItems() == QList{list->topLevelItem(0)});
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->selectedItems(), QList{list->topLevelItem(1)});
}

} // namespace
