// The libusb context of the device host over a stand-in libusb linked in libusb's place: which
// libusb calls a configuration or an alternate setting becomes, that a controller pulled out
// while its arrival is still being handled is reported gone after it arrived, what happens
// when libusb will not report plugging in, and that no report comes once reports have stopped.

#include "driver/usb/libusb_context.h"
#include "stand_in_libusb.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using testing_support::WaitFor;
using Calls = std::vector<std::string>;

// What the context reported, in order: "arrived <n>" / "left <n>", n counting the backends in
// the order they arrived.
class Reports {
public:
    usb::LibusbContext::Arrived arrived()
    {
        return [this](std::shared_ptr<usb::Backend> backend) {
            std::lock_guard lock(m_mutex);
            m_backends.push_back(std::move(backend));
            m_log.push_back("arrived " + std::to_string(m_backends.size()));
        };
    }
    usb::LibusbContext::Left left()
    {
        return [this](const std::shared_ptr<usb::Backend> &backend) {
            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < m_backends.size(); ++i)
                if (m_backends[i] == backend)
                    m_log.push_back("left " + std::to_string(i + 1));
        };
    }
    Calls log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    std::shared_ptr<usb::Backend> backend(std::size_t n) const
    {
        std::lock_guard lock(m_mutex);
        return n < m_backends.size() ? m_backends[n] : nullptr;
    }
    void forget()
    {
        std::lock_guard lock(m_mutex);
        m_backends.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<usb::Backend>> m_backends;
    Calls m_log;
};

class LibusbContextTest : public ::testing::Test {
protected:
    void SetUp() override { standin::Reset(); }

    std::unique_ptr<usb::LibusbContext> start()
    {
        return std::make_unique<usb::LibusbContext>(standin::kVendorId, standin::kProductId, m_reports.arrived(),
                                                    m_reports.left(), &m_error);
    }

    Reports m_reports;
    std::string m_error;
};

TEST_F(LibusbContextTest, ConfigurationAndAlternateSettingGoThroughLibusbWithTheInterfacesReleasedAndClaimed)
{
    standin::Attach(1);
    auto context = start();
    ASSERT_EQ(context->attached(), 1);
    const std::shared_ptr<usb::Backend> backend = m_reports.backend(0);
    ASSERT_TRUE(backend);
    EXPECT_EQ(standin::Calls(), Calls{"claim 0"});

    struct Case {
        const char *what;
        std::function<usb::TransferStatus()> call;
        Calls expected;
    };
    const Case cases[] = {
        {"another configuration", [&] { return backend->setConfiguration(2); },
         {"release 0", "set_configuration 2", "claim 0"}},
        {"an alternate setting of the claimed interface", [&] { return backend->setInterface(0, 1); },
         {"alt_setting 0 1"}},
        {"an alternate setting of an interface not yet claimed", [&] { return backend->setInterface(1, 2); },
         {"claim 1", "alt_setting 1 2"}},
        {"no configuration", [&] { return backend->setConfiguration(0); },
         {"release 0", "release 1", "set_configuration -1"}},
        {"a configuration again", [&] { return backend->setConfiguration(1); },
         {"set_configuration 1", "claim 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        standin::ClearCalls();
        EXPECT_EQ(c.call(), usb::TransferStatus::Success);
        EXPECT_EQ(standin::Calls(), c.expected);
    }
}

TEST_F(LibusbContextTest, AControllerPulledOutWhileItsArrivalIsHandledIsReportedGoneAfterItArrived)
{
    auto context = start();
    ASSERT_TRUE(context->hotplug()) << m_error;
    standin::HoldOpens(true);
    standin::Plug(1);
    ASSERT_TRUE(WaitFor([] { return standin::OpensWaiting() == 1; }));
    // The departure reaches the context while the arrival still opens the controller.
    standin::Unplug(1);
    ASSERT_TRUE(standin::WaitEventsDelivered());
    standin::HoldOpens(false);

    ASSERT_TRUE(WaitFor([&] { return m_reports.log().size() == 2; })) << ::testing::PrintToString(m_reports.log());
    EXPECT_EQ(m_reports.log(), (Calls{"arrived 1", "left 1"}));
    EXPECT_EQ(context->attached(), 0);

    // Plugged in again, it is one controller again, and a departure of a controller never seen
    // reports nothing.
    standin::Plug(1);
    standin::Unplug(7);
    ASSERT_TRUE(WaitFor([&] { return context->attached() == 1; }));
    ASSERT_TRUE(standin::WaitEventsDelivered());
    context.reset();
    EXPECT_EQ(m_reports.log(), (Calls{"arrived 1", "left 1", "arrived 2"}));
    // The context kept no reference to a controller once it was closed.
    m_reports.forget();
    EXPECT_EQ(standin::ExtraReferences(1), 0);
}

TEST_F(LibusbContextTest, WithoutHotplugTheControllersThereAreFoundAndTheReasonIsGiven)
{
    standin::SetHotplugRegistration(LIBUSB_ERROR_NOT_SUPPORTED);
    standin::Attach(1);
    standin::Attach(2);
    auto context = start();
    EXPECT_TRUE(context->active());
    EXPECT_FALSE(context->hotplug());
    EXPECT_NE(m_error.find("not reported"), std::string::npos) << m_error;
    EXPECT_NE(m_error.find("not supported"), std::string::npos) << m_error;
    EXPECT_EQ(context->attached(), 2);
}

TEST_F(LibusbContextTest, NoReportComesOnceReportsHaveStopped)
{
    auto context = start();
    standin::Plug(1);
    ASSERT_TRUE(WaitFor([&] { return context->attached() == 1; }));
    context->stopReports();
    standin::Unplug(1);
    standin::Plug(2);
    ASSERT_TRUE(standin::WaitEventsDelivered());
    EXPECT_EQ(m_reports.log(), Calls{"arrived 1"});
    context.reset();
    m_reports.forget();
    EXPECT_EQ(standin::ExtraReferences(1), 0);
    EXPECT_EQ(standin::ExtraReferences(2), 0);
}

} // namespace
