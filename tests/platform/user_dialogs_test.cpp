/*
 * Checks the free dialog functions without an installed UserDialogs service, where each gives a
 * fixed cautious answer, and with testing_support::RecordingDialogs installed for its scope, which
 * records each call and gives its set answer.
 */
#include "platform/user_dialogs.h"

#include "platform/service.h"

#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(UserDialogs, UnattendedAnswersAreCautious)
{
    // The unattended answers are only checked while no service is installed.
    ASSERT_EQ(Service<UserDialogs>::Get(), nullptr);
    EXPECT_EQ(ShowMessage("plain"), IDOK);
    EXPECT_EQ(ShowMessage("q", MessageButtons::YesNo), IDNO);
    EXPECT_EQ(ShowMessage("q", MessageButtons::RetryCancel), IDCANCEL);
    EXPECT_EQ(AlertBox("USB1", "stalled"), IDABORT);
}

TEST(UserDialogs, InstalledDialogsSeeEveryCallAndAreRestored)
{
    {
        testing_support::RecordingDialogs dialogs(IDIGNORE);
        EXPECT_EQ(AlertBox("USB1", "text"), IDIGNORE);
        // An alert is recorded as caption, a bar, then text.
        EXPECT_EQ(dialogs.messages(), QStringList{"USB1|text"});
    }
    // Once the recording dialogs leave scope, the unattended answer is back.
    EXPECT_EQ(AlertBox("USB1", "text"), IDABORT);
}

TEST(UserDialogs, HandedBackMessagesAreShownInOrder)
{
    testing_support::RecordingDialogs dialogs(IDOK);
    ShowMessages({{UserMessage::Kind::Message, "first", MessageIcon::Warning},
                  {UserMessage::Kind::Alert, "second"},
                  {UserMessage::Kind::Message, "third"}});
    // Messages are recorded as text alone, alerts as caption and text; the alert here has an empty
    // caption, hence "|second".
    EXPECT_EQ(dialogs.messages(), (QStringList{"first", "|second", "third"}));
}

} // namespace
