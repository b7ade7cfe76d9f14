/*
 * Sends a variable's parameter text to the current machine as a variable node, then waits so that
 * a standalone machine has time to take it. The wait is either a real sleep or a replacement
 * installed with InstallPushPause. The replacement is held in a global guarded by a mutex.
 */
#include "model/push_variable.h"

#include "model/current_machine.h"
#include "model/node_types.h"
#include "model/variables.h"

#include <mutex>
#include <thread>

namespace model {

namespace {

// The time a standalone machine is given to take a variable.
constexpr std::chrono::milliseconds kPushPause{100};

std::mutex g_pauseMutex;
PushPause g_pause;

void pause(std::chrono::milliseconds duration)
{
    PushPause installed;
    {
        const std::lock_guard lock(g_pauseMutex);
        // The function is copied under the lock and called after the lock is released, so an
        // install running at the same time never blocks on a slow pause.
        installed = g_pause;
    }
    if (installed)
        installed(duration);
    else
        std::this_thread::sleep_for(duration);
}

} // namespace

void InstallPushPause(PushPause pause)
{
    const std::lock_guard lock(g_pauseMutex);
    g_pause = std::move(pause);
}

int SendItemText(CurrentMachine &machine, const CItem &item)
{
    const QString text = item.GetText();
    return machine.AddNode(NODE_VAR, text, unsigned(text.size() + 1), item.GetTreeItem(), 1, QString());
}

void PushVariable(CVar &variable)
{
    const std::shared_ptr<CurrentMachine> machine = GetCurrentMachine();
    // Without a current machine, or when that machine is not standalone, nothing is sent and
    // nothing waits.
    if (!machine || !machine->IsStandalone())
        return;
    SendItemText(*machine, variable);
    pause(kPushPause);
}

} // namespace model
