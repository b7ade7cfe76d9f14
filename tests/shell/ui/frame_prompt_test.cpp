// A job asks the operator for a variable: the main window's logic opens the real prompt on the
// UI thread while the job thread waits for the answer.

#include "machine/data_executors.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/ui/variable_prompt_dialog.h"
#include "model/variables.h"
#include "platform/process_settings.h"
#include "platform/service.h"
#include "shell/frame_core.h"
#include "tests/machine/job_test_machine.h"
#include "tests/shell/recording_view.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <chrono>
#include <future>
#include <optional>

namespace {

using model::ui::CVarPromptDlg;
using namespace std::chrono_literals;

// A machine without controller whose abort releases its job's waits, as a controller's does.
class PromptMachine : public machine_testing::JobTestMachine {
public:
    bool Abort() override
    {
        m_bAbort = true;
        portStop.request_stop();
        return true;
    }
};

// The control of the prompt with the given id.
template <typename Widget>
Widget *withId(QWidget &dialog, int id)
{
    for (Widget *w : dialog.findChildren<Widget *>())
        if (w->property("kavelId").toInt() == id)
            return w;
    return nullptr;
}

class FramePromptTest : public ::testing::Test {
protected:
    FramePromptTest() : m_frame(m_view, m_doc, m_folder.filePath("KAVELMARK.INI"), QString())
    {
        auto machine = std::make_unique<PromptMachine>();
        m_machine = machine.get();
        m_machine->m_pOwner = &m_frame.Messages();
        m_frame.Setup().Machines().clear();
        m_frame.Setup().Machines().push_back(std::move(machine));
        m_variable = m_doc.GetTreeView()->CreateVariable(QStringLiteral("V"));
        m_doc.GetTreeView()->GetVariable(m_variable)->SetValue(QStringLiteral("7"));
    }
    ~FramePromptTest() override { platform::ResetProcessSettings(); }

    // Runs the node "@V,P,Count" on a job thread of its own.
    std::future<int> ask()
    {
        return std::async(std::launch::async, [this] {
            machine::ExecNode node(model::NODE_GET_VAR, machine::ExecGetVar, model::TreeItem(),
                                   QStringLiteral("@V,P,Count"));
            machine::RunContext ctx(*m_machine, m_quit);
            ctx.current = &node;
            return machine::ExecGetVar(ctx);
        });
    }
    // The open prompt once the job has asked for it, handling the UI thread's events meanwhile.
    CVarPromptDlg *prompt()
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto *dialog : m_mainWindow.findChildren<CVarPromptDlg *>())
                if (dialog->isVisible())
                    return dialog;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return nullptr;
    }
    // The job's result once it ended; nothing when it still waits after `wait`.
    static std::optional<int> result(std::future<int> &job, std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (job.wait_for(0ms) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return job.get();
    }
    QString value() { return m_doc.GetTreeView()->GetVariable(m_variable)->GetValue(); }

    testing_support::TempFolder m_folder;
    testing_support::RecordingDialogs m_dialogs;
    model::CKavelDoc m_doc;
    shell_testing::RecordingView m_view;
    shell::FrameCore m_frame;
    PromptMachine *m_machine = nullptr;
    model::TreeItem m_variable;
    platform::Event m_quit{platform::Event::Reset::Manual};
    QWidget m_mainWindow;
    model::ui::VariablePromptDialogPrompter m_prompter{&m_mainWindow};
    platform::ServiceRegistration m_installed = platform::Service<model::VariablePrompter>::Lend(m_prompter);
};

TEST_F(FramePromptTest, OkStoresTheAnswerAndTheJobGoesOn)
{
    std::future<int> job = ask();
    QPointer<CVarPromptDlg> dialog = prompt();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(withId<QLabel>(*dialog, CVarPromptDlg::kLabelId)->text(), u"Count");
    auto *edit = withId<QLineEdit>(*dialog, CVarPromptDlg::kValueId);
    EXPECT_EQ(edit->text(), u"7");
    EXPECT_EQ(result(job, 100ms), std::nullopt) << "the job waits for the operator";

    edit->setText(QStringLiteral("VIN42"));
    withId<QAbstractButton>(*dialog, 1)->click();
    EXPECT_EQ(result(job, 10s), machine::EXEC_DONE);
    EXPECT_EQ(value(), u"VIN42");
    EXPECT_FALSE(m_machine->m_bAbort);
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
}

TEST_F(FramePromptTest, CancelAbortsTheMachinesAndLeavesTheVariable)
{
    std::future<int> job = ask();
    QPointer<CVarPromptDlg> dialog = prompt();
    ASSERT_TRUE(dialog);
    withId<QLineEdit>(*dialog, CVarPromptDlg::kValueId)->setText(QStringLiteral("typed"));
    withId<QAbstractButton>(*dialog, 2)->click();
    EXPECT_EQ(result(job, 10s), machine::EXEC_DONE);
    EXPECT_TRUE(m_machine->m_bAbort);
    EXPECT_EQ(value(), u"7");
}

TEST_F(FramePromptTest, AnAbortEndsTheWaitAndALateOkStillSetsTheVariable)
{
    std::future<int> job = ask();
    QPointer<CVarPromptDlg> dialog = prompt();
    ASSERT_TRUE(dialog);
    m_frame.OnProgramMessage(model::MakeMessage(model::WM_ABORT_MACHINES));
    EXPECT_EQ(result(job, 10s), machine::EXEC_DONE);
    EXPECT_EQ(value(), u"7");

    // The prompt stays until the operator closes it; its OK sets the variable for whatever
    // runs next.
    ASSERT_TRUE(dialog);
    withId<QLineEdit>(*dialog, CVarPromptDlg::kValueId)->setText(QStringLiteral("later"));
    withId<QAbstractButton>(*dialog, 1)->click();
    EXPECT_EQ(value(), u"later");
}

} // namespace
