#include "datasources/check_errors.h"
#include "datasources/duplicate_check.h"

#include <gtest/gtest.h>

#include <QString>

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

} // namespace
