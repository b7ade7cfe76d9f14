#pragma once

#include "platform/settings_store.h"
#include "platform/user_dialogs.h"

#include <QLocale>
#include <QString>

namespace shell {

// What start-up found about the process settings.
struct StartupOutcome {
    platform::UserMessages messages; // to show the operator, in order
    bool canStart = true;            // false: the program ends after the messages
};

// Fills the process settings for a program in `programDir`: the working directory is that
// folder and the table directory its "table/" folder, the language is the user's (`locale`),
// then the values of `store` replace them. A store that cannot be read or is not trusted is
// reported and the defaults stand; a working directory that is not an existing folder is
// reported and the program cannot start.
StartupOutcome LoadStartupSettings(const QString &programDir, const platform::SettingsStore &store,
                                   const QLocale &locale);

// Loads the language table for the process's language from language.txt in the working
// directory. When the file has no column of that language, English is loaded instead, so the
// menus and messages have texts. Problems are added to `messages`.
void LoadLanguage(platform::UserMessages &messages);

} // namespace shell
