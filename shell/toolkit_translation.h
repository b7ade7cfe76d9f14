#pragma once

#include <QString>

namespace shell {

// Puts the toolkit's own words (its file dialogs, the buttons and questions it makes) into the
// language the language file names `languageName` ("Deutsch"), in place of the translation
// installed before. For English, or a language the toolkit has no translation for, the toolkit
// keeps its own English words. Call on the UI thread once the application object exists.
void UseToolkitTranslation(const QString &languageName);

} // namespace shell
