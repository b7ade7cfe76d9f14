#pragma once

#include <QString>

#include <cstdint>

namespace platform {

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

} // namespace platform
