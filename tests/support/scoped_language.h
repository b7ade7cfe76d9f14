#pragma once

#include "model/language.h"
#include "platform/user_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QString>

namespace testing_support {

// Loads one column of a language file into the program's language table for the life of the
// object and then puts back the table it found, so that no test sees another's texts.
class ScopedLanguage {
public:
    ScopedLanguage(const QString &folder, const QString &language)
        : m_saved(model::g_language.Snapshot())
    {
        ScopedWorkingDirectory directory(folder);
        platform::UserMessages messages;
        m_loaded = model::g_language.Load(language, messages);
        platform::ShowMessages(messages);
    }
    ~ScopedLanguage() { model::g_language.Restore(std::move(m_saved)); }
    ScopedLanguage(const ScopedLanguage &) = delete;
    ScopedLanguage &operator=(const ScopedLanguage &) = delete;

    // False when the file does not name the language.
    bool loaded() const { return m_loaded; }

private:
    model::CLanguage::Table m_saved;
    bool m_loaded = false;
};

} // namespace testing_support
