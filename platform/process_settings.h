#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

class SettingsStore;
class SettingsValues;

// The process-wide settings every subsystem reads: folders, language, configuration name
// and the behaviour switches of the machine-wide store. Start-up fills them before any
// document or machine exists; the working directory can change while the program runs, so
// every value is read and written through these thread-safe accessors.

// The program's folder, without a trailing separator.
QString ProgramDirectory();

QString WorkingDirectory();        // default: the program's folder
void SetWorkingDirectory(const QString &path);
QString TableDirectory();          // default: the working directory + "/table/"
void SetTableDirectory(const QString &path);

QString LanguageName();            // default: "English"
void SetLanguageName(const QString &name);

QString ConfigName();              // the name from the command line, may be empty
void SetConfigName(const QString &name);
QString GetConfigName();           // ConfigName(), or "Default" when it is empty

struct ProcessSwitches {
    std::uint32_t ntEmbedded = 0;
    std::uint32_t quickLogo = 1;
    std::uint32_t homingError = 0;
    std::uint32_t forceSingleCycle = 0;
    std::uint32_t manualResetCounter = 0;
};
ProcessSwitches Switches();
void SetSwitches(const ProcessSwitches &switches);

std::uint32_t CycleCounter();
void SetCycleCounter(std::uint32_t value);
std::uint32_t IncrementCycleCounter(); // returns the new value

QString ProductionLogPath();       // empty: no production log
void SetProductionLogPath(const QString &path);

// Restores every value to its default (start-up, and tests).
void ResetProcessSettings();

// Takes the values the machine-wide store holds; a missing value, a number with bad text and
// a text that is too long keep the current value. A WorkingDirectory value replaces the
// working directory and derives the table directory from it again; a TableDirectory value
// then replaces that, always with '/' appended. An untrusted store changes nothing and
// returns false with the reason.
bool LoadProcessSettings(const SettingsStore &store, QString *reason = nullptr);

// NtEmbedded as the program honours it: the stored number when `values` came from a protected
// store; nothing when they did not, or when the value is missing or not a number. Its effects
// reach beyond the program (full screen, powering the machine off at the end), so only root
// may set it.
std::optional<std::uint32_t> EmbeddedSwitch(const SettingsValues &values);

// Write the working directory and the cycle counter back to the store. On failure return
// false with the reason.
bool SaveWorkingDirectory(const SettingsStore &store, QString *reason = nullptr);
bool SaveCycleCounter(const SettingsStore &store, QString *reason = nullptr);

} // namespace platform
