#pragma once

// What the files of CMachineNorq3 share and no caller needs: the pacing and time limits of the
// device commands and the texts of the operator's messages.

#include "machine/command_set.h"
#include "model/language.h"

#include <QString>

#include <chrono>
#include <cstdint>

namespace machine::norq3 {

// A synchronous command is tried this many times before its failure is shown.
inline constexpr int kIoctlTries = 10;
// The pause after every synchronous command, whatever its result: the controller may rely on it.
inline constexpr std::chrono::milliseconds kIoctlPause{10};
// How long one synchronous request may wait for the device host's answer.
inline constexpr std::chrono::milliseconds kRequestTimeout{5000};
inline constexpr std::uint16_t kMotorBits = STATE_MOTOR_MASK;

// Language text `id` in the operator's language.
inline QString Text(int id)
{
    return model::g_language.GetString(id);
}

} // namespace machine::norq3
