/*
 * Loads the project's English language file for tests and reads its texts as the program shows
 * them.
 */
#include "tests/datasources/language_texts.h"

#include "model/language.h"

namespace testing_support {

ProjectLanguage::ProjectLanguage()
    : ScopedLanguage(QStringLiteral(KAVEL_SOURCE_DIR "/resources"), QStringLiteral("English"))
{
}

QString Text(int id)
{
    return model::g_language.GetString(id);
}

} // namespace testing_support
