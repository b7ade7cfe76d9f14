#include "datasources/check_errors.h"
#include "datasources/duplicate_check.h"
#include "datasources/vin_check.h"
#include "tests/datasources/failing_memory.h"
#include "tests/support/code_streams.h"
#include "tests/support/serial_stream.h"
#include "tests/support/vin_stream.h"

#include <gtest/gtest.h>

#include <QString>

#include <list>
#include <memory_resource>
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
        const unsigned answer = peek(duplicateCheck, vinCheck, text);
        if (answer == kCheckPassed && duplicateCheck && !exempt(vinCheck, text))
            m_keys.insert(keyOf(vinCheck, text));
        return answer;
    }
    // What check answers, without registering anything.
    unsigned peek(bool duplicateCheck, bool vinCheck, const QString &text) const
    {
        if (!duplicateCheck || exempt(vinCheck, text))
            return kCheckPassed;
        QString prefix;
        int number = 0;
        if (const unsigned error = BuildDuplicateKey(vinCheck, text, prefix, number))
            return error;
        return m_keys.contains({prefix, number}) ? kErrorDuplicate : kCheckPassed;
    }
    void clear() { m_keys.clear(); }

private:
    static bool exempt(bool vinCheck, const QString &text)
    {
        return vinCheck && (text == u"00000000000000000" || (text.size() >= 18 && text.mid(16, 2) == u"EX"));
    }
    static std::pair<QString, int> keyOf(bool vinCheck, const QString &text)
    {
        std::pair<QString, int> key;
        BuildDuplicateKey(vinCheck, text, key.first, key.second);
        return key;
    }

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

TEST(DuplicateIndex, AnswersAsAPlainSetOnCodeStreamsWithTheVinCheckOnAndOff)
{
    // VINs of one line, of several and of none, with the VIN check on (the key is made of
    // characters 3-5 and 10-17) and off (the key is the whole text), and serials whose heads do
    // not repeat, with it off; each grown far enough that the index grows and splits many
    // times, every fourth code one fed before; then freed, the index takes the keys again.
    for (const testing_support::CodeStream &stream : testing_support::CodeStreams(3107)) {
        for (const bool vinCheck : {true, false}) {
            if (vinCheck && !stream.vins)
                continue;
            SCOPED_TRACE(std::string(stream.name) + (vinCheck ? ", VIN check on" : ", VIN check off"));
            DuplicateIndex index;
            ReferenceIndex reference;
            std::mt19937 random(31071);
            std::uint64_t next = 0;
            for (int step = 0; step < 40000; ++step) {
                const QString text = step % 4 == 3 ? stream.at(random() % next) : stream.at(next++);
                ASSERT_EQ(index.CheckDuplicate(true, vinCheck, text), reference.check(true, vinCheck, text))
                    << "step " << step << ": " << text.toStdString();
            }
            index.FreeDuplicateIndex();
            reference.clear();
            for (std::uint64_t n = 0; n < 100; ++n)
                ASSERT_EQ(index.CheckDuplicate(true, vinCheck, stream.at(n)), kCheckPassed) << n;
        }
    }
}

TEST(DuplicateIndex, GatheredKeysAnswerAsCheckedOnes)
{
    // Texts as a file holds them, gathered and registered at once, some in several rounds, with
    // room made first or not: VINs of a mixed stream, every third one a repeat, exempt VINs,
    // texts without a key, plain keys, serials whose heads do not repeat and keys whose heads
    // are held as texts. Afterwards the index answers every text, and texts
    // never seen, as an index that checked them one by one does.
    const testing_support::VinStream stream(testing_support::VinStream::Kind::Mixed, 3109);
    const testing_support::SerialStream serials(3109, u'-');
    std::mt19937 random(31090);
    for (const bool vinCheck : {true, false}) {
        for (const int rounds : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "VIN check " << vinCheck << ", " << rounds << " rounds");
            DuplicateIndex index;
            ReferenceIndex reference;
            if (rounds == 1)
                index.Reserve(10000);
            std::vector<QString> texts;
            for (int n = 0; n < 6000; ++n) {
                switch (n % 11) {
                case 2:
                case 5:
                    texts.push_back(stream.at(random() % (n + 1)));
                    break;
                case 7:
                    texts.push_back(n % 2 ? QString("00000000000000000") : QString("1HGCM82633A00435EX"));
                    break;
                case 8:
                    texts.push_back(n % 2 ? QString("lot/%1-%2").arg(n % 40).arg(n % 50, 4, 10, QChar(u'0'))
                                          : QString("12X").left(n % 4));
                    break;
                case 9:
                    texts.push_back(serials.at(std::uint64_t(n % 2 ? n : int(random() % 6000))));
                    break;
                case 10:
                    texts.push_back(QString("part %1 of lot/%2").arg(n % 300).arg(n % 20, 4, 10, QChar(u'0')));
                    break;
                default:
                    texts.push_back(stream.at(std::uint64_t(n)));
                    break;
                }
            }
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t n = std::size_t(round); n < texts.size(); n += std::size_t(rounds)) {
                    index.Gather(vinCheck, texts[n]);
                    reference.check(true, vinCheck, texts[n]);
                }
                index.RegisterGathered();
            }
            for (std::uint64_t n = 0; n < 7000; ++n)
                texts.push_back(stream.at(n));
            for (const QString &text : texts)
                ASSERT_EQ(index.CheckDuplicate(true, vinCheck, text), reference.check(true, vinCheck, text))
                    << text.toStdString();
        }
    }
}

TEST(DuplicateIndex, AllocationsFailingAnywhereForgetNothing)
{
    // Allocations fail at random while the index grows on VINs with the VIN check on and off,
    // on texts whose prefixes share a few heads and on serials whose heads do not repeat, of
    // characters that pack and not: a check that met a failure refuses a new key as out of
    // memory and registers nothing, and every other check answers as the plain set does, keys
    // held from before included.
    const testing_support::VinStream stream(testing_support::VinStream::Kind::Mixed, 3108);
    const testing_support::SerialStream serials[] = {testing_support::SerialStream(3108, u'-'),
                                                     testing_support::SerialStream(3108, u'/')};
    testing_support::FailingMemory memory(3108, 2);
    DuplicateIndex index(&memory);
    ReferenceIndex reference;
    std::mt19937 random(31080);
    std::uint64_t next = 0;
    std::uint64_t nextSerial[2] = {0, 0};
    int refused = 0;
    for (int step = 0; step < 30000; ++step) {
        const bool vinCheck = random() % 2 == 0;
        QString text;
        switch (random() % 6) {
        case 0:
            text = QString(random() % 2 ? "lot %1/" : "lot %1 of line 7/").arg(random() % 3000)
                   + QString("%1").arg(random() % 10000, 4, 10, QChar(u'0'));
            break;
        case 1:
            text = stream.at(random() % (next + 1));
            break;
        case 2:
        case 3: {
            const std::size_t s = random() % 2;
            text = serials[s].at(random() % 4 == 0 ? random() % (nextSerial[s] + 1) : nextSerial[s]++);
            break;
        }
        default:
            text = stream.at(next++);
            break;
        }
        const unsigned expected = reference.peek(true, vinCheck, text);
        const unsigned answer = index.CheckDuplicate(true, vinCheck, text);
        if (answer == kErrorDuplicateMemory) {
            ASSERT_EQ(expected, kCheckPassed) << "step " << step << ": " << text.toStdString();
            ++refused;
            continue;
        }
        ASSERT_EQ(answer, expected) << "step " << step << ": " << text.toStdString();
        reference.check(true, vinCheck, text);
    }
    EXPECT_GT(refused, 100);
}

TEST(DuplicateIndex, KeysOfHeadsThatDoNotRepeatNeedNoAllocationEachAndNoLargeOne)
{
    // Codes whose heads never come again, in all three shapes that do not pack into a word: a
    // prefix of digits, letters and dashes held with its head, one of other ASCII characters
    // held whole, and one too long for either, whose head is held as a text. However many keys
    // the index holds, it takes memory a segment or a block of texts at a time: far fewer
    // allocations than keys, none larger than a few segments.
    const testing_support::SerialStream dashes(3110, u'-');
    const testing_support::SerialStream slashes(3110, u'/');
    testing_support::FailingMemory memory;
    DuplicateIndex index(&memory);
    constexpr int kKeys = 300000;
    for (int n = 0; n < kKeys; ++n) {
        QString text;
        switch (n % 3) {
        case 0:
            text = dashes.at(std::uint64_t(n));
            break;
        case 1:
            text = slashes.at(std::uint64_t(n));
            break;
        default:
            text = "part " + dashes.at(std::uint64_t(n));
            break;
        }
        ASSERT_EQ(index.CheckDuplicate(true, false, text), kCheckPassed) << n << ": " << text.toStdString();
    }
    EXPECT_LT(memory.allocations, std::size_t(kKeys / 20));
    EXPECT_LE(memory.largest, std::size_t(64) << 10);
    EXPECT_EQ(index.CheckDuplicate(true, false, dashes.at(3)), kErrorDuplicate);
    EXPECT_EQ(index.CheckDuplicate(true, false, slashes.at(4)), kErrorDuplicate);
    EXPECT_EQ(index.CheckDuplicate(true, false, "part " + dashes.at(5)), kErrorDuplicate);
}

// The duplicate index exactly as the program's description has it: a chain of blocks, each with
// eight prefix entries (a count and a prefix) and a presence map of one byte per number, whose
// bit p marks the number for entry p. A free entry has count 0 and an empty prefix. The entries
// keep a prefix of any length (the description leaves those beyond 19 characters open).
class BlockIndex {
public:
    unsigned check(bool duplicateCheck, bool vinCheck, const QString &text)
    {
        if (!duplicateCheck)
            return kCheckPassed;
        if (vinCheck && (text == u"00000000000000000" || (text.size() >= 18 && text[16] == u'E' && text[17] == u'X')))
            return kCheckPassed;
        QString prefix;
        int number = 0;
        if (const unsigned error = BuildDuplicateKey(vinCheck, text, prefix, number))
            return error;
        for (Block &block : m_blocks) {
            for (int p = 0; p < 8; ++p) {
                if (block.prefixes[p] != prefix)
                    continue;
                if (block.presence[number] & (1 << p))
                    return kErrorDuplicate;
                block.presence[number] |= std::uint8_t(1 << p);
                ++block.counts[p];
                return kCheckPassed;
            }
        }
        for (Block &block : m_blocks) {
            for (int p = 0; p < 8; ++p) {
                if (block.counts[p] == 0)
                    return take(block, p, prefix, number);
            }
        }
        m_blocks.emplace_back();
        return take(m_blocks.back(), 0, prefix, number);
    }
    void free() { m_blocks.clear(); }

private:
    struct Block {
        std::vector<std::uint8_t> presence = std::vector<std::uint8_t>(10000);
        std::uint32_t counts[8] = {};
        QString prefixes[8];
    };
    static unsigned take(Block &block, int p, const QString &prefix, int number)
    {
        block.prefixes[p] = prefix;
        block.presence[number] |= std::uint8_t(1 << p);
        block.counts[p] = 1;
        return kCheckPassed;
    }

    std::list<Block> m_blocks;
};

TEST(DuplicateIndex, AnswersAsTheBlockIndexOnVinStreamsAndAnyText)
{
    // VIN streams of one line and of many, fed again in part so that duplicates come, mixed
    // with texts of every other shape: no key, exempt, lower case, long and odd prefixes, texts
    // a VIN check refuses; both options change between checks and the index is freed now and
    // then.
    const testing_support::VinStream streams[] = {
        testing_support::VinStream(testing_support::VinStream::Kind::Sequential, 7),
        testing_support::VinStream(testing_support::VinStream::Kind::Mixed, 7)};
    std::mt19937 random(31070);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const QString odd[] = {"", "1", "123", "1234", "ABC12X4", "00000000000000000", "1HGCM82633A00435EX",
                           "ABC-1234", "abc1234", "AB/CD1234", "ABCDEFGH0001", "ABCDEFGHI0001",
                           "-0001", "0001", QString(19, u'x') + "0001",
                           QString(30, u'Q') + "0002", QString::fromUtf16(u"\u00e9t\u00e9\U0001F600" "0003"),
                           "1HGCM82633A00435", "1hgcm82633a004352"};
    for (int round = 0; round < 3; ++round) {
        DuplicateIndex index;
        BlockIndex reference;
        std::uint64_t next[2] = {0, 0};
        for (int step = 0; step < 20000; ++step) {
            if (pick(10000) == 0) {
                index.FreeDuplicateIndex();
                reference.free();
                continue;
            }
            const bool duplicateCheck = pick(20) != 0;
            const bool vinCheck = pick(3) != 0;
            const int s = pick(2);
            QString text;
            switch (pick(8)) {
            case 0:
                text = odd[pick(int(std::size(odd)))];
                break;
            case 1:
                text = streams[s].at(next[s] > 0 ? std::uint64_t(pick(int(next[s]))) : 0);
                break;
            default:
                text = streams[s].at(next[s]++);
                break;
            }
            ASSERT_EQ(index.CheckDuplicate(duplicateCheck, vinCheck, text), reference.check(duplicateCheck, vinCheck, text))
                << "round " << round << " step " << step << ": " << text.toStdString() << " duplicate "
                << duplicateCheck << " VIN " << vinCheck;
        }
    }
}

TEST(DuplicateIndex, OutOfMemoryRegistersNothingAndForgetsNothing)
{
    // Keys whose prefix packs into a word, packs into a cell, or has a head, packed or held as a
    // text. When memory runs out, the key that needed it is refused as out of memory and stays
    // unregistered; every key held still answers as a duplicate, texts without a key still give
    // their own error, and once memory is back the refused key is taken.
    for (const QString &prefix : {QString("ABC"), QString("lot/7 "), QString("ABCDEFGH-LOT7"), QString("lot/7 of line 12 ")}) {
        SCOPED_TRACE(prefix.toStdString());
        testing_support::FailingMemory memory;
        memory.budget = 0;
        DuplicateIndex index(&memory);
        const auto key = [&](int n) { return prefix + QString("%1").arg(n, 4, 10, QChar(u'0')); };
        EXPECT_EQ(index.CheckDuplicate(true, false, key(1)), kErrorDuplicateMemory);
        EXPECT_EQ(index.CheckDuplicate(true, false, key(1)), kErrorDuplicateMemory);
        EXPECT_EQ(index.CheckDuplicate(true, false, prefix + "12X4"), kErrorKeyDigits);
        EXPECT_EQ(index.CheckDuplicate(true, true, u"00000000000000000"), kCheckPassed);
        EXPECT_EQ(index.CheckDuplicate(false, false, key(1)), kCheckPassed);

        memory.budget = 4096;
        int accepted = 0;
        unsigned answer = kCheckPassed;
        while (answer == kCheckPassed && accepted < 10000) {
            answer = index.CheckDuplicate(true, false, key(accepted));
            accepted += answer == kCheckPassed;
        }
        ASSERT_EQ(answer, kErrorDuplicateMemory) << "4096 bytes held " << accepted << " keys";
        EXPECT_GT(accepted, 10);
        for (int n = 0; n < accepted; ++n)
            ASSERT_EQ(index.CheckDuplicate(true, false, key(n)), kErrorDuplicate) << n;
        EXPECT_EQ(index.CheckDuplicate(true, false, key(accepted)), kErrorDuplicateMemory);

        memory.budget = std::size_t(1) << 30;
        EXPECT_EQ(index.CheckDuplicate(true, false, key(accepted)), kCheckPassed);
        EXPECT_EQ(index.CheckDuplicate(true, false, key(accepted)), kErrorDuplicate);
        index.FreeDuplicateIndex();
        EXPECT_EQ(index.CheckDuplicate(true, false, key(0)), kCheckPassed);
    }
}

TEST(VinStream, ValidVinsWithKeysOfTheirOwn)
{
    // Every number passes the VIN check and has a key no other number of its stream has, in
    // one model year and across the next; a mixed stream comes from several makers and plants,
    // a random one from ever other ones.
    using testing_support::VinStream;
    for (const VinStream::Kind kind : {VinStream::Kind::Sequential, VinStream::Kind::Mixed, VinStream::Kind::Random}) {
        const VinStream stream(kind, 11);
        std::set<std::pair<QString, int>> keys;
        std::set<QString> makers;
        std::set<QString> heads;
        std::set<QChar> plants;
        for (std::uint64_t start : {std::uint64_t(0), std::uint64_t(995000)}) {
            for (std::uint64_t i = start; i < start + 10000; ++i) {
                const QString vin = stream.at(i);
                ASSERT_EQ(CheckVinDigit(true, vin), kCheckPassed) << vin.toStdString();
                QString prefix;
                int number = 0;
                ASSERT_EQ(BuildDuplicateKey(true, vin, prefix, number), kCheckPassed);
                ASSERT_TRUE(keys.insert({prefix, number}).second) << "a second " << vin.toStdString();
                makers.insert(vin.left(3));
                heads.insert(vin.left(8));
                plants.insert(vin[10]);
            }
        }
        EXPECT_EQ(stream.at(12345), VinStream(kind, 11).at(12345));
        switch (kind) {
        case VinStream::Kind::Sequential:
            EXPECT_EQ(makers.size(), 1u);
            EXPECT_EQ(plants.size(), 1u);
            break;
        case VinStream::Kind::Mixed:
            EXPECT_GE(makers.size(), 4u);
            EXPECT_GE(plants.size(), 4u);
            EXPECT_LE(heads.size(), 30u);
            break;
        case VinStream::Kind::Random:
            EXPECT_GE(heads.size(), 19900u);
            EXPECT_GE(plants.size(), 20u);
            break;
        }
    }
}

TEST(CodeStream, EveryCodeAKeyOfItsOwn)
{
    // No two codes of a stream share a key with the VIN check off (nor, for VINs, with it on),
    // in the first ten thousand and far on; the heads of serials (their first eleven
    // characters) seldom repeat; the same seed and index give the same code.
    const std::vector<testing_support::CodeStream> streams = testing_support::CodeStreams(12);
    const std::vector<testing_support::CodeStream> again = testing_support::CodeStreams(12);
    for (std::size_t s = 0; s < streams.size(); ++s) {
        const testing_support::CodeStream &stream = streams[s];
        SCOPED_TRACE(stream.name);
        std::set<QString> heads;
        for (const bool vinCheck : {false, true}) {
            if (vinCheck && !stream.vins)
                continue;
            std::set<std::pair<QString, int>> keys;
            for (std::uint64_t start : {std::uint64_t(0), std::uint64_t(1999000)}) {
                for (std::uint64_t i = start; i < start + 10000; ++i) {
                    const QString code = stream.at(i);
                    std::pair<QString, int> key;
                    ASSERT_EQ(BuildDuplicateKey(vinCheck, code, key.first, key.second), kCheckPassed)
                        << code.toStdString();
                    ASSERT_TRUE(keys.insert(key).second) << "a second " << code.toStdString();
                    heads.insert(code.left(11));
                }
            }
        }
        if (!stream.vins) {
            EXPECT_GE(heads.size(), 19900u);
        }
        EXPECT_EQ(stream.at(777), again[s].at(777));
    }
}

} // namespace
