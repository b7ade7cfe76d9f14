/*
 * Turns machine status and counter changes into program messages queued on the machine's owner.
 * Every function builds its message through post, which drops the message when the machine has no
 * owner. PostMachineStatus and RepostMachineStatus hold m_postedStatusMutex around both the saved
 * text and the queueing.
 */
#include "machine/run_status.h"

#include "machine/machine_base.h"
#include "machine/status_stamp.h"
#include "machine/trace.h"
#include "model/program_messages.h"

namespace machine {

namespace {

// If the argument is shorter than this, left returns it whole.
constexpr qsizetype kAnnouncedCharacters = 60;

void post(CMachineBase &machine, model::ProgramMessageId id, std::int64_t wParam,
          std::int64_t lParam, const QString &text = {})
{
    if (!machine.m_pOwner)
        return;
    model::ProgramMessage message;
    message.id = id;
    message.wParam = wParam;
    message.lParam = lParam;
    message.text = text;
    machine.m_pOwner->Post(std::move(message));
}

} // namespace

void PostMachineStatus(CMachineBase &machine, const QString &text)
{
    // Stamped and queued under the lock, so that the queue's order is the stamps' order and a
    // repost always carries the latest state.
    const std::lock_guard lock(machine.m_postedStatusMutex);
    // Inside an activity the text is shown but not saved, so a later repost brings back the status
    // set outside it.
    if (!InStatusActivity())
        machine.m_strPostedStatus = text;
    post(machine, model::WM_MACHINE_STATUS, machine.m_nIndex, std::int64_t(PostedStatusStamp()), text);
}

void RepostMachineStatus(CMachineBase &machine)
{
    const std::lock_guard lock(machine.m_postedStatusMutex);
    post(machine, model::WM_MACHINE_STATUS, machine.m_nIndex, std::int64_t(StampStatus()),
         machine.m_strPostedStatus);
}

QStringView Announced(QStringView argument)
{
    return argument.left(kAnnouncedCharacters);
}

void Announce(CMachineBase &machine, const QString &text)
{
    PostMachineStatus(machine, text);
    Trace(QStringLiteral("Kavelmark: ") + text);
}

void PostCycleCount(CMachineBase &machine)
{
    // The total goes in wParam and the done count in lParam.
    post(machine, model::WM_CYCLE_COUNT, machine.m_nTotal, machine.m_nDone);
}

} // namespace machine
