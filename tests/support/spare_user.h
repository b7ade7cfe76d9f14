#pragma once

// Users for the tests of permissions, ownership and peers. Root passes every permission check,
// and the tests run as root: a test of what an ordinary user meets runs its subject in a child
// process as a user of its own.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <sys/types.h>

namespace testing_support {

// A user id that no account has, this test process's alone (tests run side by side get
// different ones). Nothing when the test cannot start a process as another user (not root).
std::optional<uid_t> SpareUser();
// Gives `path` and everything in it to `user` (and the group of the same number).
bool GiveTo(const std::filesystem::path &path, uid_t user);

// Makes this process `user` for good (its real, effective and saved ids), with the group
// `group` and the supplementary groups `groups` (none when empty). System calls only, so that
// it may run between fork and exec. False when a step failed.
bool BecomeUser(uid_t user, gid_t group, std::span<const gid_t> groups = {});

// What a child process made by RunInChild did: whether its work succeeded, and what it wrote
// for the test (a message, a reason).
struct ChildReport {
    bool succeeded = false;
    std::string text;
};

// Runs `work` in a child process forked from the test and waits for it to end. `work` returns
// whether it succeeded and writes what the test is to see into its argument; it must not use
// the test's assertions, which the child cannot report. The child ends without running the
// parent's exit handlers.
ChildReport RunInChild(const std::function<bool(std::string &report)> &work);
// The same as `user` with `group` and the supplementary `groups` (BecomeUser); a child that
// cannot become that user reports so and fails.
ChildReport RunAsUser(uid_t user, gid_t group, std::span<const gid_t> groups,
                      const std::function<bool(std::string &report)> &work);
// The same as `user` with the group of the same number and no other group.
ChildReport RunAsUser(uid_t user, const std::function<bool(std::string &report)> &work);
// The same as an ordinary user: the spare user when the test runs as root, else the test's own
// user. The folders on the way to what `work` uses must let that user through.
ChildReport RunAsOrdinaryUser(const std::function<bool(std::string &report)> &work);

} // namespace testing_support
