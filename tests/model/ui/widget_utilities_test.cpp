/*
 * Tests two widget helpers: filling a combo box with the base names of files matched by a wildcard
 * path, after its existing items, and rewriting a line edit's number text.
 */
#include "model/ui/widget_utilities.h"

#include "tests/support/temp_folder.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

TEST(FillComboWithFiles, AddsTheBaseNamesAfterExistingItems)
{
    testing_support::TempFolder dir;
    dir.write("qz/Simplex.qzf", "x");
    dir.write("qz/Duplex.qzf", "x");
    QComboBox combo;
    combo.addItem("Auto");
    // The two matches land after Auto, Duplex before Simplex, without their folder or extension.
    model::FillComboWithFiles(combo, dir.filePath("qz/*.qzf"));
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(1), "Duplex");
    EXPECT_EQ(combo.itemText(2), "Simplex");
}

TEST(SpinEditValue, RewritesTheEditText)
{
    QLineEdit edit("3.990");
    // Here 3.990 becomes 4.000, and a second call with the same arguments leaves 4.000 unchanged.
    model::SpinEditValue(edit, 4000, 0, 25, 1000);
    EXPECT_EQ(edit.text(), "4.000");
    model::SpinEditValue(edit, 4000, 0, 25, 1000);
    EXPECT_EQ(edit.text(), "4.000");
}

} // namespace
