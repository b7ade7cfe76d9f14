// A device host given a folder it cannot serve from stops at once with a message that says why
// and a failure exit, instead of serving nothing or dying of an exception.
#include "tests/e2e/device_host_process.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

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
    const std::optional<uid_t> user = e2e::SpareUser();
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
        EXPECT_EQ(output.find("terminate"), std::string::npos) << output;
    }
}

} // namespace
