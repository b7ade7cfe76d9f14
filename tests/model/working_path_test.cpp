/*
 * Tests MakeWorkingPath, which joins the working directory, an optional subfolder, a name cut at
 * its first '.' and an optional extension. It reuses folders and files that already exist under
 * another case, and returns an empty string when a part would lead out of the folder. It also
 * tests ListFileBaseNames, which lists the files matching a pattern by their base names. Each test
 * runs in a TempFolder made the working directory by ScopedWorkingDirectory.
 */
#include "model/file_base_names.h"
#include "model/working_path.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ScopedWorkingDirectory;
using testing_support::TempFolder;

TEST(MakeWorkingPath, JoinsTheWorkingDirectorySubfolderNameAndExtension)
{
    TempFolder dir;
    ScopedWorkingDirectory wd(dir.path());
    const QString base = dir.path();
    // "Simplex.xyz" is cut at its first '.' to Simplex before qzf is added.
    EXPECT_EQ(model::MakeWorkingPath("qz", "Simplex.xyz", "qzf"), base + "/qz/Simplex.qzf");
    EXPECT_EQ(model::MakeWorkingPath({}, "Kavelmark", "pdf"), base + "/Kavelmark.pdf");
    // With no extension, no '.' is added: "Simplex.xyz.abc" gives just Simplex.
    EXPECT_EQ(model::MakeWorkingPath({}, "Simplex.xyz.abc"), base + "/Simplex");
    EXPECT_EQ(model::MakeWorkingPath("qz"), base + "/qz/");
    EXPECT_EQ(model::MakeWorkingPath(), base + "/");
}

TEST(MakeWorkingPath, FindsFilesOfAnotherSpelling)
{
    TempFolder dir;
    dir.write("QZ/simplex.QZF", "x");
    ScopedWorkingDirectory wd(dir.path());
    EXPECT_EQ(model::MakeWorkingPath("qz", "Simplex", "qzf"), dir.filePath("QZ/simplex.QZF"));
    EXPECT_EQ(model::MakeWorkingPath("qz"), dir.filePath("QZ") + "/");
    // A name with no file keeps its own spelling, but the existing QZ folder is still used.
    EXPECT_EQ(model::MakeWorkingPath("qz", "Other", "qzf"), dir.filePath("QZ/Other.qzf"));
}

TEST(MakeWorkingPath, NeverLeavesTheFolder)
{
    TempFolder dir;
    ScopedWorkingDirectory wd(dir.path());
    struct Case {
        const char *sub;
        const char *name;
        const char *ext;
    } cases[] = {
        {"qz", "a/b", "qzf"},           {"qz", "a\\b", "qzf"},
        {"..", "Simplex", "qzf"},       {"qz/..", "x", "qzf"}, {".", "x", "qzf"},
        {"qz", "x", "qzf/../../y"},     {"qz", "", "."},       {"/etc", "passwd", ""},
    };
    // Each case holds a separator, '..', '.', an absolute subfolder or a path in the extension, so
    // each gives an empty string.
    for (const Case &c : cases)
        EXPECT_EQ(model::MakeWorkingPath(c.sub, c.name, c.ext), QString()) << c.sub << " " << c.name << " " << c.ext;
    // Cut at its first '.', a name starting with ".." is empty: the path stays in the folder.
    EXPECT_EQ(model::MakeWorkingPath("qz", "..", "qzf"), dir.path() + "/qz/.qzf");
    // The name is cut to empty at its first '.' and there is no extension, so only the folder
    // remains.
    EXPECT_EQ(model::MakeWorkingPath("qz", "../../etc/passwd"), dir.path() + "/qz/");
}

TEST(ListFileBaseNames, ListsMatchingFilesCutAtTheFirstDot)
{
    TempFolder dir;
    for (const char *name : {"simplex.qzf", "Gothic.QZF", "Duplex.old.qzf", "logo.qzl", ".hidden.qzf"})
        dir.write(QString("qz/") + name, "x");
    dir.write("qz/folder.qzf/inner", "x");
    // "Duplex.old" is cut to Duplex, and Gothic.QZF matches despite its case. The hidden file and
    // the folder named folder.qzf are left out.
    EXPECT_EQ(model::ListFileBaseNames(dir.filePath("qz/*.qzf")), QStringList({"Duplex", "Gothic", "simplex"}));
    EXPECT_EQ(model::ListFileBaseNames(dir.filePath("qz/*.qzl")), QStringList({"logo"}));
    EXPECT_EQ(model::ListFileBaseNames(dir.filePath("qz/*.txt")), QStringList());
    // A missing folder, a pattern with no folder and a pattern with no wildcard each give an empty
    // list.
    EXPECT_EQ(model::ListFileBaseNames(dir.filePath("missing/*.qzf")), QStringList());
    EXPECT_EQ(model::ListFileBaseNames("*.qzf"), QStringList());
    EXPECT_EQ(model::ListFileBaseNames(dir.filePath("qz/")), QStringList());
}

} // namespace
