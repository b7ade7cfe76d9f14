#pragma once

#include "machine/count_prompt.h"
#include "platform/process_settings.h"
#include "platform/service.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>
#include <optional>

namespace machine_testing {

// Answers the count dialog from a queue (nothing: Cancel) and counts the questions. Installed
// for its lifetime.
class AnsweringCount : public machine::CountPrompt {
public:
    explicit AnsweringCount(std::initializer_list<std::optional<int>> answers) : m_answers(answers) {}
    std::optional<int> AskCount(int initial) override
    {
        std::lock_guard lock(m_mutex);
        m_initial.push_back(initial);
        if (m_answers.empty())
            return std::nullopt;
        const std::optional<int> answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    std::vector<int> asked()
    {
        std::lock_guard lock(m_mutex);
        return m_initial;
    }

private:
    std::mutex m_mutex;
    std::deque<std::optional<int>> m_answers;
    std::vector<int> m_initial;
    platform::ServiceRegistration m_installed = platform::Service<machine::CountPrompt>::Lend(*this);
};

// Puts back the process switches, the cycle counter and the production log path it found.
class ScopedProcessSettings {
public:
    ScopedProcessSettings()
        : m_switches(platform::Switches()),
          m_cycles(platform::CycleCounter()),
          m_log(platform::ProductionLogPath())
    {
    }
    ~ScopedProcessSettings()
    {
        platform::SetSwitches(m_switches);
        platform::SetCycleCounter(m_cycles);
        platform::SetProductionLogPath(m_log);
    }
    ScopedProcessSettings(const ScopedProcessSettings &) = delete;
    ScopedProcessSettings &operator=(const ScopedProcessSettings &) = delete;

private:
    platform::ProcessSwitches m_switches;
    std::uint32_t m_cycles;
    QString m_log;
};

// The production log's lines after the header, each cut to its RESULT column.
inline QStringList ProductionResults(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                            bytes.size() / 2);
    QStringList results;
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        results << lines[i].section(QLatin1Char(','), -1);
    return results;
}

} // namespace machine_testing
