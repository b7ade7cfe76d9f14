/*
 * Tests two case-insensitive lookups beneath a base folder. FindFileNoCase matches a single name
 * among the folder's entries. ResolvePathNoCase matches a relative path one component at a time.
 * Both give std::nullopt rather than a path outside the base.
 */
#include "platform/file_lookup.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempFolder;

TEST(FindFileNoCase, FindsAnySpellingAndPrefersTheExactOne)
{
    TempFolder dir;
    dir.write("Language.TXT", "x");
    dir.write("qz/Simplex.qzf", "x");
    // "language.txt" finds "Language.TXT" whatever the case, and "QZ" finds the folder qz, so
    // folders match as well as files.
    EXPECT_EQ(platform::FindFileNoCase(dir.path(), "language.txt"), dir.filePath("Language.TXT"));
    EXPECT_EQ(platform::FindFileNoCase(dir.path(), "QZ"), dir.filePath("qz"));
    EXPECT_EQ(platform::FindFileNoCase(dir.path(), "missing.txt"), std::nullopt);

    // Once the exact spelling exists beside another-case one, the exact one is returned.
    dir.write("language.txt", "y");
    EXPECT_EQ(platform::FindFileNoCase(dir.path(), "language.txt"), dir.filePath("language.txt"));
}

TEST(FindFileNoCase, NeverLeavesTheFolder)
{
    TempFolder dir;
    dir.write("inner/file.txt", "x");
    // Parent, self, a name with a separator and the empty name all give nullopt, even though
    // inner/file.txt exists.
    for (const char *name : {"..", ".", "inner/file.txt", "../inner", ""})
        EXPECT_EQ(platform::FindFileNoCase(dir.filePath("inner"), name), std::nullopt) << name;
    // A name that Qt would take for a resource path is a file of the folder like any other.
    dir.write("inner/:x", "x");
    EXPECT_EQ(platform::FindFileNoCase(dir.filePath("inner"), ":X"), dir.filePath("inner/:x"));
}

TEST(ResolvePathNoCase, ResolvesEachComponentAndKeepsNewOnes)
{
    TempFolder dir;
    dir.write("QZ/simplex.QZF", "x");
    // Each existing component takes its spelling on disk. A last component with no match is kept
    // as given, under the resolved folder.
    EXPECT_EQ(platform::ResolvePathNoCase(dir.path(), "qz/Simplex.qzf"), dir.filePath("QZ/simplex.QZF"));
    EXPECT_EQ(platform::ResolvePathNoCase(dir.path(), "qz/new.qzl"), dir.filePath("QZ/new.qzl"));
    EXPECT_EQ(platform::ResolvePathNoCase(dir.path(), "qz/../../etc/passwd"), std::nullopt);
    // A leading slash is not taken as an absolute path: "/:" resolves beneath the base.
    EXPECT_EQ(platform::ResolvePathNoCase(dir.path(), "/:"), dir.path() + "/:");
    EXPECT_EQ(platform::ResolvePathNoCase(dir.path(), "qz/:new"), dir.filePath("QZ") + "/:new");
}

} // namespace
