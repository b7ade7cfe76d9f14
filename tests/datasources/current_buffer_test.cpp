/*
 * Tests the current buffer kept by GetBuffer, OpenBuffer and DestroyBuffer. GetBuffer asks a
 * registered BufferChooser only when told to and only when no buffer is open. Opening a path
 * replaces the open buffer, and DestroyBuffer closes it.
 */
#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"
#include "platform/service.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace datasources;

class OpeningChooser : public BufferChooser {
public:
    void ChooseBuffer() override
    {
        ++asked;
        // An empty path acts as the operator declining: nothing is opened, so GetBuffer(true)
        // returns null.
        if (!path.isEmpty())
            OpenBuffer(nullptr, path);
    }
    QString path;
    int asked = 0;
};

class CurrentBufferTest : public ::testing::Test {
protected:
    ~CurrentBufferTest() override
    {
        // Runs before the members are destroyed, so the buffer file is closed before its temporary
        // folder goes.
        DestroyBuffer();
    }
    testing_support::TempFolder folder;
    testing_support::RecordingDialogs dialogs;
};

TEST_F(CurrentBufferTest, NobodyToAskMeansNoBuffer)
{
    EXPECT_EQ(GetBuffer(true), nullptr);
    EXPECT_FALSE(IsBufferOpen());
    EXPECT_EQ(GetBufferPathLength(), 0);
}

TEST_F(CurrentBufferTest, AsksOnlyWhenToldAndNoneIsOpen)
{
    OpeningChooser chooser;
    platform::ServiceRegistration installed = platform::Service<datasources::BufferChooser>::Lend(chooser);
    EXPECT_EQ(GetBuffer(false), nullptr);
    EXPECT_EQ(chooser.asked, 0);
    EXPECT_EQ(GetBuffer(true), nullptr); // the operator declined
    EXPECT_EQ(chooser.asked, 1);

    chooser.path = folder.filePath("line.bfr");
    const std::shared_ptr<CBufferFile> chosen = GetBuffer(true);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chooser.asked, 2);
    // With a buffer open, GetBuffer returns it without asking the chooser again.
    EXPECT_EQ(GetBuffer(true), chosen);
    EXPECT_EQ(chooser.asked, 2);
    EXPECT_EQ(GetBufferPathLength(), chooser.path.size());
}

TEST_F(CurrentBufferTest, OpeningReplacesTheOpenBuffer)
{
    const QString path = folder.filePath("line.bfr");
    const std::shared_ptr<CBufferFile> first = OpenBuffer(nullptr, path);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsBufferOpen());
    // A user of the first buffer keeps it; the second open of its file is refused meanwhile.
    EXPECT_EQ(OpenBuffer(nullptr, path), nullptr);
    // The refused second open also leaves no buffer open, while the first caller's pointer still
    // works.
    EXPECT_FALSE(IsBufferOpen());
    EXPECT_EQ(first->GetColumnCount(), 1);

    const std::shared_ptr<CBufferFile> other = OpenBuffer(nullptr, folder.filePath("other.bfr"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetBuffer(false), other);
    DestroyBuffer();
    EXPECT_FALSE(IsBufferOpen());
    // With no buffer open, saving as text still reports success.
    EXPECT_TRUE(SaveBufferAsText());
}

} // namespace
