#pragma once

#include <QLocale>
#include <QString>

namespace shell {

// The name of the user's language as the language file's header names its columns: the
// language's own name for itself ("Deutsch"), "English" for any English locale and for the
// C/POSIX locale, and "English" when the locale names none. At most 64 characters.
QString NativeLanguageName(const QLocale &locale);

// The locale of the language that the language file's header names `name` (the inverse of
// NativeLanguageName, without regard to case); the C locale when no language has that name.
QLocale LocaleOfLanguageName(const QString &name);

} // namespace shell
