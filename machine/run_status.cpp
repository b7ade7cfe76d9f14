#include "machine/run_status.h"

#include "machine/machine_base.h"
#include "machine/status_stamp.h"
#include "machine/trace.h"
#include "model/program_messages.h"

namespace machine {

namespace {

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
    post(machine, model::WM_MACHINE_STATUS, machine.m_nIndex, std::int64_t(PostedStatusStamp()), text);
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
    post(machine, model::WM_CYCLE_COUNT, machine.m_nTotal, machine.m_nDone);
}

} // namespace machine
