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
    // A list of the caller's own: a shared copy would let the next alert from a machine's thread
    // write the array that the caller still reads, with only Qt's uninstrumented reference count
    // between them.
    std::lock_guard lock(m_mutex);
    QStringList copy = m_messages;
    copy.detach();
    return copy;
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
