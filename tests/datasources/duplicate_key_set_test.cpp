#include "datasources/duplicate_key_set.h"
#include "datasources/duplicate_key_words.h"
#include "tests/datasources/failing_memory.h"

#include <gtest/gtest.h>

#include <QHashFunctions>
#include <QString>

#include <random>
#include <unordered_map>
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

// A key as the duplicate index sees it: a prefix and a number.
using Key = std::pair<QString, int>;

struct KeyHash {
    std::size_t operator()(const Key &key) const { return qHash(key.first) * 10007 + std::size_t(key.second); }
};

// Places keys with a DuplicateKeyWords and checks what it answers against what it answered
// before: a key placed again has the place it had (a word keeps its word, a key held is held),
// a new key is a word of its own or held now, and no two keys share a word.
class PlaceChecker {
public:
    explicit PlaceChecker(DuplicateKeyWords &words) : m_words(words) {}

    void place(const Key &key)
    {
        std::uint64_t word = 0;
        const DuplicateKeyWords::Place place = m_words.place(key.first, key.second, word);
        const std::string name = key.first.left(40).toStdString() + " " + std::to_string(key.second);
        ASSERT_NE(place, DuplicateKeyWords::Place::NoMemory) << name;
        if (const auto was = m_wordOfKey.find(key); was != m_wordOfKey.end()) {
            ASSERT_EQ(place, DuplicateKeyWords::Place::Word) << name;
            ASSERT_EQ(word, was->second) << name;
            return;
        }
        if (m_held.contains(key)) {
            ASSERT_EQ(place, DuplicateKeyWords::Place::Held) << name;
            return;
        }
        if (place == DuplicateKeyWords::Place::Added) {
            m_held.insert(key);
            return;
        }
        ASSERT_EQ(place, DuplicateKeyWords::Place::Word) << name;
        ASSERT_EQ(word >> 63, 0u) << name;
        const auto [at, added] = m_keyOfWord.emplace(word, key);
        ASSERT_TRUE(added) << name << " has the word of " << at->second.first.left(40).toStdString() << ' '
                           << at->second.second;
        m_wordOfKey.emplace(key, word);
    }
    std::size_t words() const { return m_wordOfKey.size(); }
    std::size_t held() const { return m_held.size(); }

private:
    DuplicateKeyWords &m_words;
    std::unordered_map<Key, std::uint64_t, KeyHash> m_wordOfKey;
    std::unordered_map<std::uint64_t, Key> m_keyOfWord;
    std::unordered_set<Key, KeyHash> m_held;
};

TEST(DuplicateKeyWords, EveryKeyItsOwnPlace)
{
    // Prefixes packed whole into a word or into a cell, and cut into a head and a packed tail,
    // at every length, with characters that pack, that are ASCII and that are not at every
    // place; heads that are the start of other heads; tails shorter than five; heads of one key
    // and of many; a head longer than a block of texts; each with numbers at both ends of the
    // range. Every key is placed twice, in another order the second time.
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
    keys.push_back({QString(70000, QChar(u'x')) + "/", 5});
    keys.push_back({QString(70000, QChar(u'x')) + "/", 6});
    keys.push_back({QString(69999, QChar(u'x')) + "/", 5});
    DuplicateKeyWords words(std::pmr::new_delete_resource());
    PlaceChecker checker(words);
    for (const Key &key : keys)
        ASSERT_NO_FATAL_FAILURE(checker.place(key));
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        ASSERT_NO_FATAL_FAILURE(checker.place(*key));
    EXPECT_GT(checker.words(), 100u);
    EXPECT_GT(checker.held(), 100u);
}

TEST(DuplicateKeyWords, HeadsPastTheirNumbersHoldTheirKeysWhole)
{
    // More heads with a second key than a word numbers, packed and held as texts: the heads
    // numbered first keep their words, the keys of heads that came later are held, and every
    // key keeps its place.
    DuplicateKeyWords words(std::pmr::new_delete_resource());
    PlaceChecker checker(words);
    const auto head = [](std::uint32_t n) {
        return n % 2 ? QString("H%1-TAIL").arg(n, 6, 10, QChar(u'0')) : QString("H%1 of line 7/TAIL").arg(n);
    };
    for (std::uint32_t n = 0; n < DuplicateKeyWords::kMaxHeads; ++n) {
        ASSERT_NO_FATAL_FAILURE(checker.place({head(n), 1}));
        ASSERT_NO_FATAL_FAILURE(checker.place({head(n), 2}));
    }
    EXPECT_EQ(checker.words(), std::size_t(DuplicateKeyWords::kMaxHeads));
    for (std::uint32_t n = DuplicateKeyWords::kMaxHeads; n < DuplicateKeyWords::kMaxHeads + 200; ++n) {
        for (const int number : {1, 2, 9999})
            ASSERT_NO_FATAL_FAILURE(checker.place({head(n), number}));
        ASSERT_NO_FATAL_FAILURE(checker.place({head(n - DuplicateKeyWords::kMaxHeads), 3}));
        ASSERT_NO_FATAL_FAILURE(checker.place({head(n) + "X", 1}));
    }
    EXPECT_EQ(checker.held(), DuplicateKeyWords::kMaxHeads + 200 * 4u);
    for (std::uint32_t n = 0; n < DuplicateKeyWords::kMaxHeads + 200; n += 97) {
        for (const int number : {1, 2, 3, 9999})
            ASSERT_NO_FATAL_FAILURE(checker.place({head(n), number}));
    }
}

} // namespace
