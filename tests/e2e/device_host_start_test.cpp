// How the device host starts: given a folder it cannot serve from it stops at once with a
// message that says why and a failure exit, instead of serving nothing or dying of an
// exception; started without --foreground it serves from the background.
#include "tests/e2e/device_host_process.h"
#include "tests/e2e/raw_connection.h"

#include "machine/command_set.h"
#include "machine/device_channel_frames.h"
#include "tests/support/child_process.h"
#include "tests/support/spare_user.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>


#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::DeviceHostProcess;

void WriteFile(const std::filesystem::path &path)
{
    std::ofstream(path) << "not a folder";
}

TEST(DeviceHostStart, AnUnusableFolderStopsTheHostWithAReason)
{
    testing_support::TempFolder temp;
    const std::filesystem::path root = temp.path().toStdString();
    const std::optional<uid_t> user = testing_support::SpareUser();
    // A user of the host's own reaches its folder through the test's.
    ASSERT_EQ(::chmod(root.c_str(), 0711), 0);

    struct Case {
        const char *what;
        std::filesystem::path folder;
        // The host runs as the spare user (and the folder's problem is one of rights).
        bool asUser;
        // Makes what is in the way.
        void (*prepare)(const std::filesystem::path &folder, uid_t user);
        const char *reason;
    };
    const Case cases[] = {
        {"a file in place of the folder", root / "file", false,
         [](const std::filesystem::path &folder, uid_t) { WriteFile(folder); }, "device folder"},
        {"a file on the way to the folder", root / "blocked" / "dev", false,
         [](const std::filesystem::path &folder, uid_t) { WriteFile(folder.parent_path()); }, "device folder"},
        {"a file in place of the interface folder", root / "no-interfaces", false,
         [](const std::filesystem::path &folder, uid_t) {
             std::filesystem::create_directories(folder);
             WriteFile(folder / "interfaces");
         },
         "interface folder"},
        {"a path too long for a socket", root / std::string(120, 'd'), false,
         [](const std::filesystem::path &, uid_t) {}, "too long"},
        // Opened as a lock file, a FIFO would hold the start until a writer came.
        {"a FIFO in place of the lock file", root / "fifo-lock", false,
         [](const std::filesystem::path &folder, uid_t) {
             std::filesystem::create_directories(folder);
             ASSERT_EQ(::mkfifo((folder / "kavelusbd.lock").c_str(), 0600), 0);
         },
         "kavelusbd.lock is not a file"},
        {"a folder the host may not write", root / "not-its-own", true,
         [](const std::filesystem::path &folder, uid_t) {
             std::filesystem::create_directories(folder);
             ::chmod(folder.c_str(), 0755);
         },
         "cannot make sockets"},
        {"an interface folder the host may not write", root / "interfaces-not-its-own", true,
         [](const std::filesystem::path &folder, uid_t owner) {
             std::filesystem::create_directories(folder / "interfaces");
             ::chmod((folder / "interfaces").c_str(), 0755);
             ASSERT_EQ(::chown(folder.c_str(), owner, gid_t(owner)), 0);
         },
         "interface folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asUser && !user) {
            std::printf("skipped \"%s\": starting the host as a user of its own needs root\n", c.what);
            continue;
        }
        c.prepare(c.folder, user.value_or(0));
        e2e::DeviceHostOptions options;
        if (c.asUser)
            options.user = user;
        DeviceHostProcess host(c.folder, {"USB1"}, options);
        EXPECT_FALSE(host.started());
        EXPECT_EQ(host.exitCode(), 1);
        const std::string output = host.output().toStdString();
        EXPECT_NE(output.find(c.reason), std::string::npos) << output;
        EXPECT_NE(output.find(c.folder.string()), std::string::npos) << output;
        EXPECT_EQ(output.find("terminate"), std::string::npos) << output;
    }
}

// Under a limit on its user's threads the host starts what threads it can at start-up: the
// first one the system refuses stops it with a message that says so and a failure exit,
// whichever it is, instead of an uncaught exception. With room enough it serves.
TEST(DeviceHostStart, AThreadTheSystemRefusesAtStartStopsTheHostWithAReason)
{
    const std::optional<uid_t> user = testing_support::SpareUser();
    if (!user)
        GTEST_SKIP() << "starting the host as a user of its own needs root";
    testing_support::TempFolder temp;
    const std::filesystem::path folder = std::filesystem::path(temp.path().toStdString()) / "dev";
    ASSERT_EQ(::chmod(temp.path().toLocal8Bit().constData(), 0711), 0);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(testing_support::GiveTo(folder, *user));

    // Each limit one thread more than the last, until the host has all it starts with.
    constexpr rlim_t kMostThreads = 64;
    bool served = false;
    for (rlim_t limit = 1; limit <= kMostThreads && !served; ++limit) {
        SCOPED_TRACE(limit);
        DeviceHostProcess host(folder, {"USB1"}, {*user, limit, {}, {}});
        served = host.started();
        if (served)
            break;
        EXPECT_EQ(host.exitCode(), 1);
        const std::string output = host.output().toStdString();
        EXPECT_NE(output.find("kavelusbd: the system refused a thread"), std::string::npos) << output;
        EXPECT_EQ(output.find("terminate"), std::string::npos) << output;
    }
    EXPECT_TRUE(served);
}

TEST(DeviceHostStart, OfWhatIsInItsInterfaceFolderItRemovesOnlyWhatAnEarlierHostLeft)
{
    testing_support::TempFolder temp;
    const std::filesystem::path folder = std::filesystem::path(temp.path().toStdString()) / "dev";
    const std::filesystem::path interfaces = folder / machine::channel::kInterfaceDirectoryName;
    std::filesystem::create_directories(interfaces / "KAVELUSB9");
    // An earlier host's: entries of units that are gone, one on its way in, and its probe.
    const std::vector<std::string> left = {"KAVELUSB7", "KAVELUSB11", ".KAVELUSB8.new", ".probe"};
    for (const std::string &name : left)
        WriteFile(interfaces / name);
    // Someone else's, however like the host's their names are.
    const std::vector<std::string> others = {"notes.txt", "KAVELUSB", "KAVELUSB7.bak", "KAVELUSBX", ".KAVELUSB.new",
                                             "KAVELUSB9/kept"};
    for (const std::string &name : others)
        WriteFile(interfaces / name);

    DeviceHostProcess host(folder, {"USB1"});
    ASSERT_TRUE(host.started()) << host.output().toStdString();
    EXPECT_TRUE(std::filesystem::is_regular_file(interfaces / "KAVELUSB1"));
    for (const std::string &name : left)
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(interfaces / name))) << name;
    for (const std::string &name : others)
        EXPECT_TRUE(std::filesystem::is_regular_file(interfaces / name)) << name;
}

TEST(DeviceHostStart, StartedWithoutForegroundItServesFromTheBackgroundOnceItsStarterEnds)
{
    testing_support::TempFolder temp;
    const std::filesystem::path folder = std::filesystem::path(temp.path().toStdString()) / "dev";
    const QString errors = temp.filePath(QStringLiteral("host.err"));
    // The host in the background keeps the starter's output: a file, not a pipe to this test.
    testing_support::ChildProcess::Options output;
    output.outputFile = errors.toStdString();
    testing_support::ChildProcess starter(KAVELUSBD_PATH, {"--sim", "USB1", "--dir", folder.string()}, output);
    ASSERT_EQ(starter.wait(std::chrono::seconds(30)), 0) << temp.read(QStringLiteral("host.err")).toStdString();

    // The starter has ended and the host in the background serves its unit.
    pid_t host = 0;
    {
        e2e::RawConnection connection(machine::channel::DevicePath(folder, "USB1"));
        ASSERT_TRUE(connection.send(e2e::Frame(1, 1, machine::ControlCode(machine::CMD_GET_STATE),
                                               machine::kStateWordSize, 0)));
        const auto reply = connection.receive();
        ASSERT_TRUE(reply);
        EXPECT_TRUE(machine::NT_SUCCESS(reply->status));
        ucred peer{};
        socklen_t length = sizeof peer;
        ASSERT_EQ(::getsockopt(connection.fd(), SOL_SOCKET, SO_PEERCRED, &peer, &length), 0);
        host = peer.pid;
    }
    ASSERT_NE(host, starter.pid());
    // It stops on SIGTERM, taking its sockets with it.
    ASSERT_EQ(::kill(host, SIGTERM), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::filesystem::exists(machine::channel::DevicePath(folder, "USB1"))
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(std::filesystem::exists(machine::channel::DevicePath(folder, "USB1")))
        << temp.read(QStringLiteral("host.err")).toStdString();
    if (std::filesystem::exists(machine::channel::DevicePath(folder, "USB1")))
        ::kill(host, SIGKILL);
}

TEST(DeviceHostStart, ASecondHostOnTheSameFolderRefusesToStartAndLeavesTheFirstServing)
{
    testing_support::TempFolder temp;
    const std::filesystem::path folder = std::filesystem::path(temp.path().toStdString()) / "dev";
    DeviceHostProcess first(folder, {"USB1"});
    ASSERT_TRUE(first.started()) << first.output().toStdString();
    const std::filesystem::path interfaceEntry = folder / machine::channel::kInterfaceDirectoryName / "KAVELUSB1";
    ASSERT_TRUE(std::filesystem::exists(interfaceEntry));

    {
        DeviceHostProcess second(folder, {"USB2"});
        EXPECT_FALSE(second.started());
        EXPECT_EQ(second.exitCode(), 1);
        const std::string output = second.output().toStdString();
        EXPECT_NE(output.find("another device host serves the device folder " + folder.string()), std::string::npos)
            << output;
        EXPECT_FALSE(std::filesystem::exists(folder / "KAVELUSB2"));
    }

    // The first host's socket, interface entry and test controls are as it left them, and it
    // still answers on each.
    EXPECT_TRUE(std::filesystem::exists(interfaceEntry));
    EXPECT_TRUE(first.hasTestControls());
    EXPECT_EQ(first.state("USB1").count("inputs"), 1U);
    e2e::RawConnection connection(machine::channel::DevicePath(folder, "USB1"));
    ASSERT_TRUE(connection.send(
        e2e::Frame(1, 1, machine::ControlCode(machine::CMD_GET_STATE), machine::kStateWordSize, 0)));
    const auto reply = connection.receive();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(machine::NT_SUCCESS(reply->status));

    // Once the first has ended, a host can serve the folder again.
    first.stop();
    DeviceHostProcess next(folder, {"USB2"});
    EXPECT_TRUE(next.started()) << next.output().toStdString();
}

TEST(DeviceHostStart, ClientsThatHangUpAsItStopsAreEachClosedOnceAndItEndsCleanly)
{
    // A client's hang-up and the host's stop both drop its connection, from different threads
    // of the host when they come together: whichever comes first closes the unit's file, the
    // other leaves it alone, and the host ends cleanly. A file closed twice would end it with a
    // crash (or the sanitizer's report).
    const QStringList units = {"USB1", "USB2", "USB3", "USB4", "USB5", "USB6", "USB7", "USB8"};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing_support::TempFolder temp;
        const std::filesystem::path folder = std::filesystem::path(temp.path().toStdString()) / "dev";
        DeviceHostProcess host(folder, units);
        ASSERT_TRUE(host.started()) << host.output().toStdString();
        std::vector<std::unique_ptr<e2e::RawConnection>> clients;
        for (const QString &unit : units) {
            clients.push_back(std::make_unique<e2e::RawConnection>(
                machine::channel::DevicePath(folder, unit.toStdString())));
            ASSERT_TRUE(clients.back()->send(
                e2e::Frame(1, 1, machine::ControlCode(machine::CMD_GET_STATE), machine::kStateWordSize, 0)));
            ASSERT_TRUE(clients.back()->receive());
        }
        std::thread hangUp([&] { clients.clear(); });
        const QString output = host.stop();
        hangUp.join();
        EXPECT_FALSE(output.contains(QLatin1String("did not end cleanly"))) << output.toStdString();
    }
}

TEST(DeviceHostStart, ItSetsTheModeOnlyOfFoldersItMakes)
{
    testing_support::TempFolder temp;
    const std::filesystem::path root = temp.path().toStdString();
    struct Case {
        const char *what;
        std::filesystem::path folder;
        // The mode the folder has before the host starts, or 0 when the host makes it.
        mode_t before;
        mode_t after;
    };
    const Case cases[] = {
        {"a folder the host makes", root / "made", 0, 0750},
        {"a folder that was there, open to all", root / "shared", 01777, 01777},
        {"a folder that was there, its owner's only", root / "private", 0700, 0700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) {
            ASSERT_TRUE(std::filesystem::create_directory(c.folder));
            ASSERT_EQ(::chmod(c.folder.c_str(), c.before), 0);
        }
        DeviceHostProcess host(c.folder, {"USB1"});
        ASSERT_TRUE(host.started()) << host.output().toStdString();
        struct stat status {};
        ASSERT_EQ(::stat(c.folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.after);
    }
}

} // namespace
