#include "datasources/check_errors.h"
#include "datasources/duplicate_check.h"

#include <gtest/gtest.h>

#include <QString>

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace datasources;

TEST(DuplicateKey, VinAndPlainKeys)
{
    QString prefix;
    int number = -1;
    EXPECT_EQ(BuildDuplicateKey(true, u"1HGCM82633A004352", prefix, number), kCheckPassed);
    EXPECT_EQ(prefix, "GCM3A00");
    EXPECT_EQ(number, 4352);

    EXPECT_EQ(BuildDuplicateKey(false, u"ABC0042", prefix, number), kCheckPassed);
    EXPECT_EQ(prefix, "ABC");
    EXPECT_EQ(number, 42);
    EXPECT_EQ(BuildDuplicateKey(false, u"1234", prefix, number), kCheckPassed);
    EXPECT_EQ(prefix, "");
    EXPECT_EQ(number, 1234);

    EXPECT_EQ(BuildDuplicateKey(true, u"1HGCM82633A00435", prefix, number), kErrorVinLength);
    EXPECT_EQ(BuildDuplicateKey(true, u"1HGCM82633A0043X", prefix, number), kErrorVinLength);
    EXPECT_EQ(BuildDuplicateKey(true, u"1HGCM82633A0043X2", prefix, number), kErrorKeyDigits);
    EXPECT_EQ(BuildDuplicateKey(false, u"123", prefix, number), kErrorKeyDigits);
    EXPECT_EQ(BuildDuplicateKey(false, u"", prefix, number), kErrorKeyDigits);
    EXPECT_EQ(BuildDuplicateKey(false, u"ABC12X4", prefix, number), kErrorKeyDigits);
}

TEST(DuplicateIndex, PlainKeys)
{
    DuplicateIndex index;
    struct Step {
        const char *text;
        unsigned expected;
    };
    const Step steps[] = {
        {"ABC1234", kCheckPassed},
        {"ABC1234", kErrorDuplicate},
        {"XYZ1234", kCheckPassed},  // another prefix
        {"ABC1235", kCheckPassed},  // another number
        {"ABC12X4", kErrorKeyDigits},
        {"123", kErrorKeyDigits},
        {"1234", kCheckPassed},     // empty prefix
        {"1234", kErrorDuplicate},
        {"AB1234", kCheckPassed},   // prefixes compare whole: "AB" is not "ABC"
        {"abc1234", kCheckPassed},  // and with case
        // Prefixes longer than any fixed entry width stay apart.
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA1111", kCheckPassed},
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAB1111", kCheckPassed},
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAB1111", kErrorDuplicate},
    };
    for (const Step &s : steps)
        EXPECT_EQ(index.CheckDuplicate(true, false, QString::fromLatin1(s.text)), s.expected) << s.text;

    index.FreeDuplicateIndex();
    EXPECT_EQ(index.CheckDuplicate(true, false, u"ABC1234"), kCheckPassed);
}

TEST(DuplicateIndex, OffRegistersNothing)
{
    DuplicateIndex index;
    EXPECT_EQ(index.CheckDuplicate(false, false, u"ABC1234"), kCheckPassed);
    EXPECT_EQ(index.CheckDuplicate(false, false, u"1"), kCheckPassed);
    EXPECT_EQ(index.CheckDuplicate(true, false, u"ABC1234"), kCheckPassed);
}

TEST(DuplicateIndex, VinKeysAndExemptions)
{
    DuplicateIndex index;
    EXPECT_EQ(index.CheckDuplicate(true, true, u"1HGCM82633A004352"), kCheckPassed);
    // Same plant, year and serial in another make: the same key.
    EXPECT_EQ(index.CheckDuplicate(true, true, u"2HGCM82633A004352"), kErrorDuplicate);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(index.CheckDuplicate(true, true, u"00000000000000000"), kCheckPassed);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(index.CheckDuplicate(true, true, u"1HGCM82633A00435EX"), kCheckPassed);
    // A 17-character text ending in E is not exempt, and nothing past it is read.
    EXPECT_EQ(index.CheckDuplicate(true, true, QStringView(u"1HGCM82633A00435EX").first(17)),
              kErrorKeyDigits);
    EXPECT_EQ(index.CheckDuplicate(true, true, u"1HGCM82633A0043"), kErrorVinLength);
    // Without the VIN check seventeen zeros are an ordinary key.
    EXPECT_EQ(index.CheckDuplicate(true, false, u"00000000000000000"), kCheckPassed);
    EXPECT_EQ(index.CheckDuplicate(true, false, u"00000000000000000"), kErrorDuplicate);
}

// The index as a plain set of (prefix, number) pairs: what every check must answer.
class ReferenceIndex {
public:
    unsigned check(bool duplicateCheck, bool vinCheck, const QString &text)
    {
        if (!duplicateCheck)
            return kCheckPassed;
        if (vinCheck && (text == u"00000000000000000" || (text.size() >= 18 && text.mid(16, 2) == u"EX")))
            return kCheckPassed;
        QString prefix;
        int number = 0;
        if (const unsigned error = BuildDuplicateKey(vinCheck, text, prefix, number))
            return error;
        return m_keys.insert({prefix, number}).second ? kCheckPassed : kErrorDuplicate;
    }
    void clear() { m_keys.clear(); }

private:
    std::set<std::pair<QString, int>> m_keys;
};

TEST(DuplicateIndex, AnswersAsAPlainSetOnRandomSequences)
{
    // Prefixes of every length an entry meets, many of them so that blocks fill and chain,
    // numbers from a narrow range so that keys repeat, texts without a key, VIN-shaped texts
    // and the exempt ones, with both options changing between checks and the index freed now
    // and then.
    std::mt19937 random(3107);
    std::vector<QString> prefixes{"", "A", "AB", "ABC", "abc", "GCM3A0"};
    for (int i = 0; i < 30; ++i)
        prefixes.push_back(QString("P%1-").arg(i) + QString(i % 24, QChar(u'a' + i % 26)));
    prefixes.push_back(QString(19, u'x'));
    prefixes.push_back(QString(20, u'x'));
    prefixes.push_back(QString(19, u'x') + u'y');
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto text = [&]() -> QString {
        switch (pick(10)) {
        case 0:
            return QString("1HG%1M82633A%2").arg(QChar(u'A' + pick(3))).arg(pick(40) + 4330, 6, 10, QChar(u'0'));
        case 1:
            return pick(2) ? QString("00000000000000000") : QString("1HGCM82633A00435EX");
        case 2:
            return QString("ABC12X4").left(1 + pick(7));
        default:
            return prefixes[pick(int(prefixes.size()))] + QString("%1").arg(pick(60), 4, 10, QChar(u'0'));
        }
    };
    for (int round = 0; round < 4; ++round) {
        DuplicateIndex index;
        ReferenceIndex reference;
        for (int step = 0; step < 20000; ++step) {
            if (pick(4000) == 0) {
                index.FreeDuplicateIndex();
                reference.clear();
                continue;
            }
            const bool duplicateCheck = pick(10) != 0;
            const bool vinCheck = pick(4) == 0;
            const QString t = text();
            ASSERT_EQ(index.CheckDuplicate(duplicateCheck, vinCheck, t), reference.check(duplicateCheck, vinCheck, t))
                << "round " << round << " step " << step << ": " << t.toStdString() << " duplicate "
                << duplicateCheck << " VIN " << vinCheck;
        }
    }
}

} // namespace
