#include "datasources/duplicate_key_set.h"
#include "datasources/duplicate_key_words.h"
#include "tests/datasources/failing_memory.h"

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <random>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using datasources::DuplicateKeySet;
using datasources::DuplicateKeyWords;
using testing_support::FailingMemory;

TEST(DuplicateKeySet, HoldsWhatWasAddedThroughEverySplit)
{
    // Enough words that segments grow, split again and again and the directory doubles; words
    // of a narrow range (whose hashes still differ) and of any range; the set cleared and
    // refilled, with and without room made first. Every word added is held, no other is.
    std::mt19937_64 random(3107);
    FailingMemory memory;
    DuplicateKeySet set(&memory);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round == 2)
            set.reserve(30000);
        std::unordered_set<std::uint64_t> reference;
        for (int n = 0; n < 60000; ++n) {
            const std::uint64_t word = n % 2 ? random() >> 1 : std::uint64_t(n) * 3;
            ASSERT_EQ(set.contains(word), reference.contains(word)) << n;
            if (!reference.contains(word)) {
                ASSERT_EQ(set.insert(word), DuplicateKeySet::Insertion::Added);
                reference.insert(word);
            }
        }
        for (const std::uint64_t word : reference)
            ASSERT_TRUE(set.contains(word)) << word;
        for (int n = 0; n < 10000; ++n) {
            const std::uint64_t other = random() >> 1;
            ASSERT_EQ(set.contains(other), reference.contains(other));
        }
        set.clear();
        EXPECT_EQ(memory.inUse, 0u);
        EXPECT_FALSE(set.contains(0));
    }
}

TEST(DuplicateKeySet, FailedAllocationsLeaveItAsItWas)
{
    // Allocations fail at random while the set grows: each insert that fails leaves the word
    // out, and every word added before is still held.
    FailingMemory memory(3106, 40);
    DuplicateKeySet set(&memory);
    std::unordered_set<std::uint64_t> reference;
    std::mt19937_64 random(31060);
    int refused = 0;
    for (int n = 0; n < 40000; ++n) {
        const std::uint64_t word = random() >> 1;
        if (reference.contains(word))
            continue;
        if (set.insert(word) == DuplicateKeySet::Insertion::Added) {
            reference.insert(word);
        } else {
            ++refused;
            ASSERT_FALSE(set.contains(word)) << n;
        }
        if (n % 4000 == 0) {
            for (const std::uint64_t held : reference)
                ASSERT_TRUE(set.contains(held)) << "after " << n;
        }
    }
    for (const std::uint64_t held : reference)
        ASSERT_TRUE(set.contains(held));
    EXPECT_GT(refused, 0);
    EXPECT_GT(reference.size(), 20000u);
}

// The key of a word: the words of two different keys must differ.
using Key = std::pair<QString, int>;

// Gives every key to `words` and checks that the words tell the keys apart and repeat for a
// key given again.
void ExpectOneWordPerKey(DuplicateKeyWords &words, const std::vector<Key> &keys)
{
    std::map<std::uint64_t, Key> seen;
    std::map<Key, std::uint64_t> given;
    for (const Key &key : keys) {
        std::uint64_t word = 0;
        ASSERT_TRUE(words.wordOf(key.first, key.second, word));
        EXPECT_EQ(word >> 63, 0u) << key.first.toStdString();
        EXPECT_NE(word, DuplicateKeySet::kNoWord);
        const auto [at, added] = seen.emplace(word, key);
        EXPECT_TRUE(added || at->second == key)
            << key.first.toStdString() << ' ' << key.second << " and " << at->second.first.toStdString() << ' '
            << at->second.second;
        const auto [was, first] = given.emplace(key, word);
        EXPECT_TRUE(first || was->second == word) << key.first.toStdString();
    }
}

TEST(DuplicateKeyWords, EveryKeyItsOwnWord)
{
    // Prefixes packed whole, and cut into a numbered head and a packed tail at every length,
    // with characters that pack and that do not at every place; heads that are the start of
    // other heads; tails shorter than five; each with numbers at both ends of the range. Every
    // key is given twice, in another order the second time.
    const QString pieces[] = {"", "A", "z", "-", "09", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJKLM", "/", " ", "é",
                              QString::fromUtf16(u"\U0001F600"), "lot/7", "1HGCM8263", "1HGCM82633A00"};
    std::vector<Key> keys;
    for (const QString &a : pieces) {
        for (const QString &b : pieces) {
            for (const int number : {0, 1, 9999}) {
                keys.push_back({a + b, number});
                keys.push_back({a + "-" + b, number});
            }
        }
    }
    for (int length = 0; length <= 20; ++length)
        keys.push_back({QString(length, QChar(u'A')), 42});
    DuplicateKeyWords words(std::pmr::new_delete_resource());
    ExpectOneWordPerKey(words, keys);
    std::vector<Key> again(keys.rbegin(), keys.rend());
    ExpectOneWordPerKey(words, again);
}

TEST(DuplicateKeyWords, HeadsPastTheirNumbersAreNumberedWhole)
{
    // More heads than a word numbers: the first heads keep their words, the later prefixes are
    // numbered whole, and no two keys of either kind share a word.
    DuplicateKeyWords words(std::pmr::new_delete_resource());
    std::vector<Key> early;
    for (int n = 0; n < 100; ++n)
        early.push_back({QString("H%1/TAIL").arg(n), n});
    ExpectOneWordPerKey(words, early);
    std::map<Key, std::uint64_t> earlyWords;
    for (const Key &key : early)
        words.wordOf(key.first, key.second, earlyWords[key]);

    std::uint64_t word = 0;
    for (std::uint32_t n = 100; n < DuplicateKeyWords::kMaxHeads; ++n)
        ASSERT_TRUE(words.wordOf(QString("H%1/").arg(n), 7, word));
    std::vector<Key> late = early;
    for (int n = 0; n < 200; ++n) {
        late.push_back({QString("LATE%1/TAIL").arg(n), n});
        late.push_back({QString("LATE%1/TAIM").arg(n), n});
        late.push_back({QString("H%1/TAIL").arg(n), 9999});
        late.push_back({QString("H%1/").arg(n), n});
        late.push_back({QString("H%1/T").arg(n), n});
    }
    ExpectOneWordPerKey(words, late);
    for (const auto &[key, earlier] : earlyWords) {
        ASSERT_TRUE(words.wordOf(key.first, key.second, word));
        EXPECT_EQ(word, earlier) << key.first.toStdString();
    }
}

} // namespace
