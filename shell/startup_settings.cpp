/*
 * Prepares the process settings at start-up and then picks the interface language.
 * LoadStartupSettings resets the settings, sets the directories and the locale's language name,
 * then loads the store. LoadLanguage later loads whichever language name is then set.
 */
#include "shell/startup_settings.h"

#include "model/debug_log.h"
#include "model/language.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "shell/language_name.h"
#include "shell/toolkit_translation.h"

#include <QFileInfo>

namespace shell {

StartupOutcome LoadStartupSettings(const QString &programDir, const platform::SettingsStore &store,
                                   const QLocale &locale)
{
    StartupOutcome outcome;
    platform::ResetProcessSettings();
    platform::SetWorkingDirectory(programDir);
    platform::SetTableDirectory(programDir + QStringLiteral("/table/"));
    platform::SetLanguageName(NativeLanguageName(locale));

    QString reason;
    // A failed read only adds a warning; canStart stays true.
    if (!platform::LoadProcessSettings(store, &reason)) {
        outcome.messages.push_back(
            {platform::UserMessage::Kind::Message,
             platform::Format(u"The settings cannot be read: %s\n\nKavelmark starts with its default settings.",
                              reason),
             platform::MessageIcon::Warning});
    }

    const QString workingDir = platform::WorkingDirectory();
    model::DebugLog(u"Working directory %s", workingDir);
    // Checked after loading, since the settings may name another directory. A missing directory is
    // the only case here that stops the start.
    if (!QFileInfo(workingDir).isDir()) {
        outcome.messages.push_back(
            {platform::UserMessage::Kind::Message,
             platform::Format(u"The working directory '%s' does not exist.\n\nKavelmark cannot start.",
                              workingDir),
             platform::MessageIcon::Error});
        outcome.canStart = false;
    }
    return outcome;
}

void LoadLanguage(platform::UserMessages &messages)
{
    const QString language = platform::LanguageName();
    // The English retry reports into a discarded list, so only the first failure shows. The name
    // becomes English only if that load succeeds.
    if (!model::g_language.Load(language, messages)) {
        const QString english = QStringLiteral("English");
        if (language.compare(english, Qt::CaseInsensitive) != 0) {
            platform::UserMessages ignored;
            if (model::g_language.Load(english, ignored))
                platform::SetLanguageName(english);
        }
    }
    // Uses the name set now: the requested language, or English after a successful fallback.
    UseToolkitTranslation(platform::LanguageName());
}

} // namespace shell
