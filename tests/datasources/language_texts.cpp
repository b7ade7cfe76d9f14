#include "tests/datasources/language_texts.h"

#include "model/language.h"
#include "tests/support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace testing_support {

void LoadProjectLanguage()
{
    static const bool loaded = [] {
        QFile source(QStringLiteral(KAVEL_SOURCE_DIR "/resources/language.txt"));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        TempFolder folder;
        folder.write(QStringLiteral("language.txt"), source.readAll());
        ScopedWorkingDirectory directory(folder.path());
        return model::g_language.Load(QStringLiteral("English"));
    }();
    ASSERT_TRUE(loaded);
}

QString Text(int id)
{
    return model::g_language.GetString(id);
}

} // namespace testing_support
