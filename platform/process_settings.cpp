#include "platform/process_settings.h"

#include <QFileInfo>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

struct Settings {
    QString workingDir;
    QString tableDir;
    QString language = QStringLiteral("English");
    QString configName;
    ProcessSwitches switches;
    QString productionLog;
};

std::mutex g_mutex;
std::atomic<std::uint32_t> g_cycleCounter{0};

Settings defaults()
{
    Settings s;
    s.workingDir = ProgramDirectory();
    s.tableDir = s.workingDir + QStringLiteral("/table/");
    return s;
}

Settings &settings()
{
    static Settings s = defaults();
    return s;
}

} // namespace

QString ProgramDirectory()
{
    static const QString dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()
                                   .section(u'/', 0, -2);
    return dir;
}

QString WorkingDirectory()
{
    std::lock_guard lock(g_mutex);
    return settings().workingDir;
}

void SetWorkingDirectory(const QString &path)
{
    std::lock_guard lock(g_mutex);
    settings().workingDir = path;
}

QString TableDirectory()
{
    std::lock_guard lock(g_mutex);
    return settings().tableDir;
}

void SetTableDirectory(const QString &path)
{
    std::lock_guard lock(g_mutex);
    settings().tableDir = path;
}

QString LanguageName()
{
    std::lock_guard lock(g_mutex);
    return settings().language;
}

void SetLanguageName(const QString &name)
{
    std::lock_guard lock(g_mutex);
    settings().language = name;
}

QString ConfigName()
{
    std::lock_guard lock(g_mutex);
    return settings().configName;
}

void SetConfigName(const QString &name)
{
    std::lock_guard lock(g_mutex);
    settings().configName = name;
}

QString GetConfigName()
{
    const QString name = ConfigName();
    return name.isEmpty() ? QStringLiteral("Default") : name;
}

ProcessSwitches Switches()
{
    std::lock_guard lock(g_mutex);
    return settings().switches;
}

void SetSwitches(const ProcessSwitches &switches)
{
    std::lock_guard lock(g_mutex);
    settings().switches = switches;
}

std::uint32_t CycleCounter()
{
    return g_cycleCounter.load();
}

void SetCycleCounter(std::uint32_t value)
{
    g_cycleCounter.store(value);
}

std::uint32_t IncrementCycleCounter()
{
    return g_cycleCounter.fetch_add(1) + 1;
}

QString ProductionLogPath()
{
    std::lock_guard lock(g_mutex);
    return settings().productionLog;
}

void SetProductionLogPath(const QString &path)
{
    std::lock_guard lock(g_mutex);
    settings().productionLog = path;
}

void ResetProcessSettings()
{
    std::lock_guard lock(g_mutex);
    settings() = defaults();
    g_cycleCounter.store(0);
}

} // namespace platform
