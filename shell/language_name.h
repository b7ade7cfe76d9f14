#pragma once

#include <QLocale>
#include <QString>

namespace shell {

// The name of the user's language as the language file's header names its columns: the
// language's own name for itself ("Deutsch"), "English" for any English locale and for the
// C/POSIX locale, and "English" when the locale names none. At most 64 characters.
QString NativeLanguageName(const QLocale &locale);

} // namespace shell
