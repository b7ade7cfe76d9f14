#pragma once

#include "platform/user_dialogs.h"
#include "platform/service.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>

namespace testing_support {

// Records every message and alert and answers from a queue of prepared answers (or with
// `defaultAnswer` when the queue is empty). Installed for the lifetime of the object.
class RecordingDialogs : public platform::UserDialogs {
public:
    explicit RecordingDialogs(int defaultAnswer = platform::IDOK);
    ~RecordingDialogs() override;

    int messageBox(const QString &text, platform::MessageButtons buttons,
                   platform::MessageIcon icon) override;
    int alertBox(const QString &caption, const QString &text) override;

    void queueAnswer(int answer);
    QStringList messages() const; // every text shown, alerts as "caption|text"
    void clear();

private:
    int next();

    mutable std::mutex m_mutex;
    int m_defaultAnswer;
    std::deque<int> m_answers;
    QStringList m_messages;
    platform::ServiceRegistration m_installed = platform::Service<platform::UserDialogs>::Lend(*this);
};

} // namespace testing_support
