#pragma once

// A program a test starts and watches: started with fork and exec, its standard output and
// standard error read through a pipe (or written to a file), waited for with a limit.
//
// QProcess is not used for this: it starts its child with vfork semantics on a stack within the
// parent's, and the child's calls into the C library, made before it executes the program, go
// through ThreadSanitizer's interceptors as if the parent's main thread made them. The sanitizer
// then loses track of that thread's locks, and every later test of the program reports races
// that are not there.
//
// One thread uses an object. The destructor kills a child still running and reaps it.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

class ChildProcess {
public:
    struct Options {
        // Added to (or replacing in) this process's environment.
        std::map<std::string, std::string> environment;
        // Empty: standard output and standard error go to a pipe that output() reads. Else
        // they go to the file of this path, created or emptied.
        std::string outputFile;
        // Runs in the child between fork and exec: system calls only. False ends the child with
        // exit code 126 before the program starts.
        std::function<bool()> beforeExec;
    };

    // Starts `program` with `arguments` (the program's name is put before them). A program
    // that cannot be executed ends the child with exit code 127.
    ChildProcess(const std::string &program, const std::vector<std::string> &arguments, const Options &options);
    ChildProcess(const std::string &program, const std::vector<std::string> &arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // False when no process could be made.
    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // True while the child has not ended.
    bool running() const;
    // All the child has written to the pipe so far, without waiting.
    const std::string &output();
    // Waits up to `limit` until the child writes something or ends; true when it did.
    bool waitForOutput(std::chrono::milliseconds limit);
    // Waits up to `limit` for the child to end: its exit code, or nothing when it is still
    // running or was ended by a signal.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // True once the child has ended by a signal.
    bool killedBySignal() const;
    // Sends `signal` to a child still running.
    void signal(int signal) const;

private:
    // Takes in what the pipe holds now.
    void drain();
    // Reaps the child if it has ended; true once it has.
    bool reap() const;

    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_text;
    mutable std::optional<int> m_status; // waitpid's status once the child has ended
};

} // namespace testing_support
