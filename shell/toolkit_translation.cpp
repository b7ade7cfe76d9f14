/*
 * Swaps the toolkit's own translator. The one installed earlier is found as a named direct child
 * of the application object and deleted. A new one for the language's locale is then loaded from
 * the toolkit's translation folder and installed, unless the language is English or no file loads.
 */
#include "shell/toolkit_translation.h"

#include "shell/language_name.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace shell {

namespace {

// The translator installed last, a child of the application object, found again by its name.
const QString kTranslatorName = QStringLiteral("kavel-toolkit-translation");

} // namespace

void UseToolkitTranslation(const QString &languageName)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Deleting a QTranslator also uninstalls it, so changing language never stacks translators;
    // with none installed this deletes nothing.
    delete application->findChild<QTranslator *>(kTranslatorName, Qt::FindDirectChildrenOnly);
    const QLocale locale = LocaleOfLanguageName(languageName);
    if (locale.language() == QLocale::English)
        return;
    auto *translator = new QTranslator(application);
    translator->setObjectName(kTranslatorName);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
}

} // namespace shell
