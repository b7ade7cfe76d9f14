// The shipped language file against the program's sources: every language text id the code
// uses has a text in every language column, so no menu, dialog or message shows a bare number.

#include "model/language.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>

namespace {

// The program's code: the folders the kavelmark program is built from.
const char *const kProgramFolders[] = {"platform", "model", "geometry", "datasources", "machine", "shell"};

// The source without its comments, and with every string and character literal emptied, so
// that numbers in texts ("Build 2103") are not taken for ids.
QString codeOnly(const QString &source)
{
    QString code;
    code.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        const QChar next = i + 1 < source.size() ? source[i + 1] : QChar();
        if (c == u'/' && next == u'/') {
            while (i < source.size() && source[i] != u'\n')
                ++i;
            code += u'\n';
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? source.size() : end + 1;
            code += u' ';
        } else if (c == u'"' || c == u'\'') {
            ++i;
            while (i < source.size() && source[i] != c) {
                if (source[i] == u'\\')
                    ++i;
                ++i;
            }
            code += c;
            code += c;
        } else {
            code += c;
        }
    }
    return code;
}

struct SourceFile {
    QString path; // relative to the source folder
    QString code;
};

// Where each language text id is used: the files that name it.
using TextUses = std::map<int, std::set<QString>>;

// Finds the language text ids in the code by the forms the program writes them in:
// - a control, template or command id (2000 to 2399) names the text of (id - 2000);
// - the argument of GetString, as a number or a named constant;
// - a named constant or enumerator from 257 to 399, the block of the message texts, which
//   code hands on to a function that looks the text up;
// - a named constant whose name ends in "Text" (a control's or command's own text id).
// The button texts 257 to 261 are always used.
class TextIdScanner {
public:
    explicit TextIdScanner(const QString &sourceFolder)
    {
        for (const char *folder : kProgramFolders) {
            QDirIterator files(sourceFolder + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                               QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                m_files.push_back({QDir(sourceFolder).relativeFilePath(file.fileName()),
                                   codeOnly(QString::fromUtf8(file.readAll()))});
            }
        }
        static const QRegularExpression constant(QStringLiteral(R"(\b([A-Za-z_]\w*)\s*=\s*(\d+)\b)"));
        for (const SourceFile &file : m_files)
            for (const QRegularExpressionMatch &match : constant.globalMatch(file.code))
                m_constants[match.captured(1)][file.path] = match.captured(2).toInt();
    }

    std::size_t FileCount() const { return m_files.size(); }

    TextUses Scan() const
    {
        TextUses uses;
        for (int id = 257; id <= 261; ++id)
            uses[id].insert(QStringLiteral("the standard buttons"));
        static const QRegularExpression number(QStringLiteral(R"(\b(\d+)\b)"));
        static const QRegularExpression lookup(QStringLiteral(R"(GetString\s*\(([^;]*))"));
        static const QRegularExpression identifier(QStringLiteral(R"(\b([A-Za-z_]\w*)\b)"));
        static const QRegularExpression named(
            QStringLiteral(R"((?:constexpr\s+int\s+|^\s*)([A-Za-z_]\w*)\s*=\s*(\d+)\s*[,;])"),
            QRegularExpression::MultilineOption);
        for (const SourceFile &file : m_files) {
            for (const QRegularExpressionMatch &match : number.globalMatch(file.code)) {
                const int value = match.captured(1).toInt();
                if (value >= 2000 && value <= 2399)
                    uses[value - 2000].insert(file.path);
            }
            for (const QRegularExpressionMatch &call : lookup.globalMatch(file.code)) {
                const QString arguments = call.captured(1);
                for (const QRegularExpressionMatch &match : number.globalMatch(arguments))
                    if (const int value = match.captured(1).toInt(); value > 0 && value < 2000)
                        uses[value].insert(file.path);
                for (const QRegularExpressionMatch &match : identifier.globalMatch(arguments))
                    if (const std::optional<int> value = resolve(match.captured(1), file.path); value && *value > 0 && *value < 2000)
                        uses[*value].insert(file.path);
            }
            for (const QRegularExpressionMatch &match : named.globalMatch(file.code)) {
                const QString name = match.captured(1);
                const int value = match.captured(2).toInt();
                if ((value >= 257 && value <= 399) || (name.endsWith(QStringLiteral("Text")) && value > 0 && value < 2000))
                    uses[value].insert(file.path);
            }
        }
        return uses;
    }

private:
    // A constant's value: the one of the file that uses it, else the one value all files agree on.
    std::optional<int> resolve(const QString &name, const QString &path) const
    {
        const auto found = m_constants.find(name);
        if (found == m_constants.end())
            return std::nullopt;
        const std::map<QString, int> &values = found->second;
        if (const auto local = values.find(path); local != values.end())
            return local->second;
        std::set<int> distinct;
        for (const auto &[file, value] : values)
            distinct.insert(value);
        return distinct.size() == 1 ? std::optional<int>(*distinct.begin()) : std::nullopt;
    }

    std::vector<SourceFile> m_files;
    std::map<QString, std::map<QString, int>> m_constants;
};

QStringList shippedLanguages()
{
    QFile file(QStringLiteral(KAVEL_RESOURCES "/language.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList header = QString::fromUtf8(file.readLine()).trimmed().split(u'\t', Qt::SkipEmptyParts);
    header.removeFirst();
    return header;
}

TEST(ShippedLanguageTest, TheScanFindsTheIdsInEachFormTheCodeUses)
{
    const TextIdScanner scanner{QStringLiteral(KAVEL_SOURCE_DIR)};
    ASSERT_GT(scanner.FileCount(), 100u);
    const TextUses uses = scanner.Scan();
    // One id of each form: a GetString number (the device-removed alert), a named constant
    // handed to GetString (text layout), a control id (the Diagnostic dialog's "Input" box), a
    // template id (About), an enumerator handed on (the Root cannot be deleted), a command's
    // own text (Setup, TCP/IP) and a dialog's own text (the count dialog's "Quantity").
    for (const int id : {349, 294, 118, 244, 305, 49, 249})
        EXPECT_TRUE(uses.contains(id)) << id;
    // Numbers in texts and comments are no ids: "Build 2103" would name text 103.
    EXPECT_FALSE(uses.contains(103));
}

// The printf conversions of a text, in order ("%s", "%d", ...); "%%" is none.
QStringList conversions(const QString &text)
{
    static const QRegularExpression conversion(QStringLiteral(R"(%[-+ #0]*\d*(?:\.\d+)?[a-zA-Z%])"));
    QStringList found;
    for (const QRegularExpressionMatch &match : conversion.globalMatch(text))
        if (match.captured() != u"%%")
            found << match.captured();
    return found;
}

// Every text the code uses is in every column, and takes the same arguments in each, since
// the code formats them alike whatever the language.
TEST(ShippedLanguageTest, EveryTextTheProgramUsesIsInEveryLanguage)
{
    const TextUses uses = TextIdScanner(QStringLiteral(KAVEL_SOURCE_DIR)).Scan();
    const QStringList languages = shippedLanguages();
    ASSERT_GE(languages.size(), 2) << "the shipped file names its languages in its header";
    testing_support::RecordingDialogs dialogs;
    std::map<int, QStringList> firstConversions;
    for (const QString &language : languages) {
        const testing_support::ScopedLanguage loaded(QStringLiteral(KAVEL_RESOURCES), language);
        ASSERT_TRUE(loaded.loaded()) << language.toStdString();
        for (const auto &[id, files] : uses) {
            const QString text = model::g_language.Text(id);
            EXPECT_FALSE(text.isEmpty())
                << "text " << id << " (used in " << QStringList(files.begin(), files.end()).join(u", ").toStdString()
                << ") is missing from the " << language.toStdString() << " column";
            if (id == 0)
                continue; // the name of the loaded language
            const auto [first, isFirst] = firstConversions.try_emplace(id, conversions(text));
            if (!isFirst) {
                EXPECT_EQ(conversions(text), first->second) << "text " << id << " in " << language.toStdString();
            }
        }
    }
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'|').toStdString();
}

} // namespace
