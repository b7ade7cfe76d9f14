/*
 * Keeps one process-wide set of folders, language, configuration name, switches and production log
 * path in a lazily built struct guarded by one mutex, while the cycle counter lives apart in an
 * atomic so it can be counted without that lock. LoadProcessSettings reads a settings store and
 * applies its values through the same setters; the Save functions write the working directory and
 * the counter back.
 */
#include "platform/process_settings.h"

#include "platform/settings_store.h"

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
// CycleCounter, SetCycleCounter and IncrementCycleCounter never take g_mutex; ResetProcessSettings
// stores zero here while holding the mutex only for the struct's sake.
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
    // Built on the first call from any accessor; a function-local static is initialised once even
    // under concurrent first calls, and every later use is still made under g_mutex.
    static Settings s = defaults();
    return s;
}

} // namespace

QString ProgramDirectory()
{
    // The /proc/self/exe link resolved to the executable's real path with its last component cut
    // off, so "/opt/app/bin/prog" gives "/opt/app/bin". Computed once and never changed, so no
    // lock is needed.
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
    // fetch_add returns the value before the add, so one is added again to give the new value;
    // from 4294967295 it wraps to 0.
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
    // defaults() calls ProgramDirectory, which takes no lock, so building the defaults while
    // holding g_mutex cannot deadlock.
    settings() = defaults();
    g_cycleCounter.store(0);
}

bool LoadProcessSettings(const SettingsStore &store, QString *reason)
{
    const std::optional<SettingsValues> loaded = store.Load(reason);
    if (!loaded)
        return false;
    const SettingsValues &values = *loaded;
    constexpr QStringView key = SettingsStore::kMachineKey;

    // An empty folder name would mean the current folder of whoever starts the program.
    if (std::optional<QString> dir = values.ReadString(key, u"WorkingDirectory"); dir && !dir->isEmpty()) {
        // Trailing separators go but a lone root stays: "/data/run//" becomes "/data/run", giving
        // the table folder "/data/run/table/".
        while (dir->size() > 1 && dir->endsWith(u'/'))
            dir->chop(1);
        SetWorkingDirectory(*dir);
        SetTableDirectory(*dir + QStringLiteral("/table/"));
    }
    // Read after WorkingDirectory, so an explicit table folder overrides the one derived just
    // above.
    if (std::optional<QString> dir = values.ReadString(key, u"TableDirectory"); dir && !dir->isEmpty())
        SetTableDirectory(*dir + u'/');

    // Starts from the current switches, and value_or below keeps each one whose name is missing or
    // unreadable in the store.
    ProcessSwitches switches = Switches();
    if (const std::optional<std::uint32_t> embedded = EmbeddedSwitch(values))
        switches.ntEmbedded = *embedded;
    const std::pair<QStringView, std::uint32_t *> numbers[] = {
        {u"QuickLogo", &switches.quickLogo},
        {u"HomingError", &switches.homingError},
        {u"ForceSingleCycle", &switches.forceSingleCycle},
        {u"ManualResetCounter", &switches.manualResetCounter},
    };
    for (const auto &[name, target] : numbers)
        *target = values.ReadNumber(key, name).value_or(*target);
    SetSwitches(switches);

    if (const std::optional<std::uint32_t> count = values.ReadNumber(key, u"CycleCounter"))
        SetCycleCounter(*count);
    if (const std::optional<QString> log = values.ReadString(key, u"ProductionLog"))
        SetProductionLogPath(*log);
    return true;
}

std::optional<std::uint32_t> EmbeddedSwitch(const SettingsValues &values)
{
    if (!values.IsProtected())
        return std::nullopt;
    return values.ReadNumber(SettingsStore::kMachineKey, u"NtEmbedded");
}

bool SaveWorkingDirectory(const SettingsStore &store, QString *reason)
{
    return store.WriteString(SettingsStore::kMachineKey, u"WorkingDirectory", WorkingDirectory(),
                             reason);
}

bool SaveCycleCounter(const SettingsStore &store, QString *reason)
{
    return store.WriteNumber(SettingsStore::kMachineKey, u"CycleCounter", CycleCounter(), reason);
}

} // namespace platform
