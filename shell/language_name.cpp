#include "shell/language_name.h"

namespace shell {

QString NativeLanguageName(const QLocale &locale)
{
    const QString english = QStringLiteral("English");
    if (locale.language() == QLocale::C || locale.language() == QLocale::English
        || locale.language() == QLocale::AnyLanguage)
        return english;
    // The language's own name as the locale data spells it ("Deutsch", "français"), taken
    // from the language's main locale so that no region shows in it (de_AT is "Deutsch"
    // too); the language file's columns are matched without regard to case.
    const QString name = QLocale(locale.language()).nativeLanguageName();
    return name.isEmpty() ? english : name.left(64);
}

QLocale LocaleOfLanguageName(const QString &name)
{
    if (name.compare(u"English", Qt::CaseInsensitive) == 0)
        return QLocale(QLocale::English);
    for (int language = QLocale::C + 1; language <= QLocale::LastLanguage; ++language) {
        const QLocale locale(static_cast<QLocale::Language>(language));
        if (locale.language() == language && locale.nativeLanguageName().compare(name, Qt::CaseInsensitive) == 0)
            return locale;
    }
    return QLocale::c();
}

} // namespace shell
