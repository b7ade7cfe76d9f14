#include "model/variable_display.h"

#include <atomic>

namespace model {

namespace {

std::atomic<VariableDisplay *> g_display{nullptr};

} // namespace

void InstallVariableDisplay(VariableDisplay *display)
{
    g_display.store(display);
}

void SendRemoteValue(const QString &name, Atom atom, const QString &value)
{
    if (VariableDisplay *display = g_display.load())
        display->sendRemoteValue(name, atom, value);
}

} // namespace model
