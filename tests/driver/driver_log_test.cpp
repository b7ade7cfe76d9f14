// The driver's log: the time stamp of a line, the log file the first line after loading
// replaces and later lines extend, and the debugger output that only asking for it opens.

#include "driver/device_extension.h"
#include "driver/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace drivertest {
namespace {

TEST(DriverLog, LineStartsWithSecondsModuloThousandAndMilliseconds)
{
    // 1234.5678 s of system time in 100 ns units.
    EXPECT_EQ(kavelusb::FormatLogLine(12345678000LL, "KAVELUSB: x\r\n"), "0234.567  KAVELUSB: x\r\n");
    // An empty message still gets the 10-character stamp: eight digits and a dot, then two spaces.
    EXPECT_EQ(kavelusb::FormatLogLine(0, ""), "0000.000  ");
    const std::string longMessage(400, 'm');
    // A 400-character message is cut, so the line is the 10-character stamp plus 245 message
    // characters.
    EXPECT_EQ(kavelusb::FormatLogLine(0, longMessage.c_str()).size(), 10u + 245u);
}

class DriverLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes run at the same time off each other's
        // file.
        m_path = std::filesystem::temp_directory_path() / ("kavelusb-log-" + std::to_string(::getpid()) + ".log");
        // The old content lets a test see whether the driver replaced the file or left it alone.
        std::ofstream(m_path) << "an old log\r\n";
    }

    void TearDown() override
    {
        // These settings are process-wide, so they are reset here to keep one test's output
        // settings out of the next.
        kavelusb::DebugLevel = 0;
        kavelusb::DebuggerOutput = false;
        kavelusb::SetLogPath({});
        std::filesystem::remove(m_path);
    }

    std::string contents() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path m_path;
};

TEST_F(DriverLogFile, FirstLineAfterLoadingReplacesTheLogAndLaterLinesAppend)
{
    kwdm::DRIVER_OBJECT driver;
    kavelusb::DriverParameters parameters;
    parameters.DebugLevel = 1;
    parameters.LogPath = m_path;
    ASSERT_EQ(kavelusb::DriverEntry(&driver, parameters), kwdm::STATUS_SUCCESS);
    KTrace(nullptr, "KAVELUSB: second line\r\n");
    driver.DriverUnload(&driver);
    const std::string text = contents();
    // The old line is gone, so loading with DebugLevel 1 replaced the file. The RegistryPath line
    // is the driver's own first line, and the trace line after it was appended.
    EXPECT_EQ(text.find("an old log"), std::string::npos);
    EXPECT_NE(text.find("KAVELUSB: RegistryPath - "), std::string::npos);
    EXPECT_NE(text.find("  KAVELUSB: second line\r\n"), std::string::npos);
    // The fifth character is the dot of the first line's time stamp, so the file starts with a
    // stamped line.
    EXPECT_EQ(text.substr(4, 1), ".");
}

TEST_F(DriverLogFile, WithoutDebugLevelNoFileIsWritten)
{
    kwdm::DRIVER_OBJECT driver;
    kavelusb::DriverParameters parameters;
    parameters.LogPath = m_path;
    // DebugLevel is left at its default, so the file must keep exactly its old content.
    ASSERT_EQ(kavelusb::DriverEntry(&driver, parameters), kwdm::STATUS_SUCCESS);
    KTrace(nullptr, "KAVELUSB: not in the file\r\n");
    driver.DriverUnload(&driver);
    EXPECT_EQ(contents(), "an old log\r\n");
}

TEST_F(DriverLogFile, TraceLinesGoOnlyWhereAskedFor)
{
    struct Case {
        const char *what;
        bool debuggerOutput;
        std::uint32_t debugLevel;
        bool onStandardError;
        bool inTheFile;
    };
    const Case cases[] = {
        {"nothing asked for", false, 0, false, false},
        {"the debugger output", true, 0, true, false},
        {"the log file", false, 1, false, true},
        {"both", true, 1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kwdm::DRIVER_OBJECT driver;
        kavelusb::DriverParameters parameters;
        parameters.DebugLevel = c.debugLevel;
        parameters.DebuggerOutput = c.debuggerOutput;
        parameters.LogPath = m_path;
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(kavelusb::DriverEntry(&driver, parameters), kwdm::STATUS_SUCCESS);
        KTrace(nullptr, "KAVELUSB: a trace line\r\n");
        kavelusb::DbgPrint("KAVELUSB: a debugger line\r\n");
        // The capture ends before unloading, so only lines from loading and the two calls above
        // are checked.
        const std::string standardError = ::testing::internal::GetCapturedStderr();
        driver.DriverUnload(&driver);
        // Both the trace line and the debugger line reach standard error only when DebuggerOutput
        // is set. The file gets the trace line only with DebugLevel 1.
        EXPECT_EQ(standardError.find("KAVELUSB: a trace line\r\n") != std::string::npos, c.onStandardError);
        EXPECT_EQ(standardError.find("KAVELUSB: a debugger line\r\n") != std::string::npos, c.onStandardError);
        EXPECT_EQ(contents().find("KAVELUSB: a trace line\r\n") != std::string::npos, c.inTheFile);
        // These are reset in each pass because TearDown resets them only once, after the last
        // case.
        kavelusb::DebugLevel = 0;
        kavelusb::DebuggerOutput = false;
    }
}

} // namespace
} // namespace drivertest
