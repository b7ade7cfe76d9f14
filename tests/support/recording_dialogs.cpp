#include "tests/support/recording_dialogs.h"

namespace testing_support {

RecordingDialogs::RecordingDialogs(int defaultAnswer) : m_defaultAnswer(defaultAnswer) {}

RecordingDialogs::~RecordingDialogs() = default;

int RecordingDialogs::messageBox(const QString &text, platform::MessageButtons,
                                 platform::MessageIcon)
{
    std::lock_guard lock(m_mutex);
    m_messages.append(text);
    return next();
}

int RecordingDialogs::alertBox(const QString &caption, const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_messages.append(caption + u'|' + text);
    return next();
}

void RecordingDialogs::queueAnswer(int answer)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

QStringList RecordingDialogs::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

void RecordingDialogs::clear()
{
    std::lock_guard lock(m_mutex);
    m_messages.clear();
}

int RecordingDialogs::next()
{
    if (m_answers.empty())
        return m_defaultAnswer;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

} // namespace testing_support
