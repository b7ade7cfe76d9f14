/*
 * Checks that GetSystemErrorText gives the C library's text for errno codes and the resolver's
 * text for getaddrinfo codes, a numbered fallback for codes with neither, and the right text when
 * threads ask at once.
 */
#include "datasources/system_error_text.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using datasources::GetSystemErrorText;

TEST(GetSystemErrorText, GivesTheSystemTextsOfErrnoAndResolverCodes)
{
    EXPECT_EQ(GetSystemErrorText(ENOENT), QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_EQ(GetSystemErrorText(ECONNREFUSED), QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
    EXPECT_EQ(GetSystemErrorText(EAI_NONAME), QString::fromLocal8Bit(gai_strerror(EAI_NONAME)));
    EXPECT_EQ(GetSystemErrorText(EAI_AGAIN), QString::fromLocal8Bit(gai_strerror(EAI_AGAIN)));
}

TEST(GetSystemErrorText, CodesWithoutTextGiveTheirNumber)
{
    // Neither a large positive nor a negative code has a text, and the fallback keeps the sign.
    EXPECT_EQ(GetSystemErrorText(99999), "Error No. 99999");
    EXPECT_EQ(GetSystemErrorText(-9999), "Error No. -9999");
}

TEST(GetSystemErrorText, ThreadsGetTheirOwnTexts)
{
    const QString enoent = GetSystemErrorText(ENOENT);
    const QString eacces = GetSystemErrorText(EACCES);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Neighbouring threads start on different codes and switch at each step, so calls
                // for ENOENT and EACCES overlap.
                const bool first = (t + i) % 2 == 0;
                if (GetSystemErrorText(first ? ENOENT : EACCES) != (first ? enoent : eacces))
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
