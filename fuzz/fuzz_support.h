#pragma once

#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <cstdlib>

namespace fuzz_support {

// Answers every message with OK and every alert with Ignore, without showing anything, so a
// fuzz run walks the same paths an operator who always goes on would.
class SilentDialogs : public platform::UserDialogs {
public:
    int messageBox(const QString &, platform::MessageButtons, platform::MessageIcon) override
    {
        return platform::IDOK;
    }
    int alertBox(const QString &, const QString &) override { return platform::IDIGNORE; }
};

// Installs SilentDialogs for the rest of the process; call at the top of every input.
inline void InstallSilentDialogs()
{
    static SilentDialogs silent;
    static platform::ServiceRegistration installed = platform::Service<platform::UserDialogs>::Lend(silent);
}

// A property the target checks: a failure ends the run so libFuzzer keeps the input.
inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace fuzz_support
