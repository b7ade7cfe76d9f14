/*
 * Starts a program with fork and execve, with its standard input on /dev/null and its standard
 * output and error sent to one pipe or file, then lets one thread watch it. The constructor builds
 * argv and envp before forking, so the child only makes system calls. drain pulls the non-blocking
 * pipe into m_text. reap stores waitpid's status in m_status, which running, wait, killedBySignal
 * and signal all consult. Once reap succeeds, m_status answers every later question, and the
 * destructor kills and reaps a child that has not ended.
 */
#include "tests/support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// The calling process's environment, which environmentWith copies into the child's.
extern char **environ;

namespace testing_support {

namespace {

// Strings kept alive with the pointers execve takes.
class ArgumentList {
public:
    explicit ArgumentList(std::vector<std::string> strings) : m_strings(std::move(strings))
    {
        for (std::string &s : m_strings)
            m_pointers.push_back(s.data());
        // The null pointer ends the array, as execve requires.
        m_pointers.push_back(nullptr);
    }
    char *const *get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char *> m_pointers;
};

// Merges environ with `added`. The map sorts by name and keeps one value per name, so an added
// name replaces an inherited one, and environ entries without '=' are dropped. Example: environ
// holding PATH=/bin and added holding PATH=/x and A=1 give A=1, then PATH=/x.
std::vector<std::string> environmentWith(const std::map<std::string, std::string> &added)
{
    std::map<std::string, std::string> all;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            all[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto &[name, value] : added)
        all[name] = value;
    std::vector<std::string> entries;
    for (const auto &[name, value] : all)
        entries.push_back(name + '=' + value);
    return entries;
}

// Between fork and exec in the child: system calls only.
[[noreturn]] void execChild(int input, int output, const std::function<bool()> &beforeExec, const char *program,
                            char *const *argv, char *const *envp)
{
    // The signal mask and ignored dispositions survive execve, so both are reset here to give the
    // program the defaults rather than what the test process set.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // dup2 gives the new descriptors no close-on-exec flag, so these three survive exec while the
    // O_CLOEXEC originals close.
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0)
        ::_exit(126);
    if (beforeExec && !beforeExec())
        ::_exit(126);
    ::execve(program, argv, envp);
    ::_exit(127);
}

} // namespace

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &arguments)
    : ChildProcess(program, arguments, Options{})
{
}

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &arguments,
                           const Options &options)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // Built before fork so that the child needs no allocation between fork and exec.
    ArgumentList argv(std::move(all));
    ArgumentList envp(environmentWith(options.environment));

    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int ends[2] = {-1, -1};
    int output = -1;
    if (options.outputFile.empty()) {
        if (::pipe2(ends, O_CLOEXEC) == 0)
            output = ends[1];
    } else {
        output = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    // If /dev/null or the output could not be opened, no fork is tried and m_pid stays -1, so
    // started() is false.
    if (input >= 0 && output >= 0) {
        m_pid = ::fork();
        if (m_pid == 0)
            execChild(input, output, options.beforeExec, program.c_str(), argv.get(), envp.get());
    }
    // The parent closes its copy of the pipe's write end; otherwise the read end would never
    // report end of file, even after the child exits.
    if (input >= 0)
        ::close(input);
    if (output >= 0)
        ::close(output);
    // The read end is kept only when a child exists, and it is made non-blocking so drain can take
    // what is there and return on EAGAIN.
    if (ends[0] >= 0) {
        if (m_pid > 0) {
            m_output = ends[0];
            ::fcntl(m_output, F_SETFL, ::fcntl(m_output, F_GETFL) | O_NONBLOCK);
        } else {
            ::close(ends[0]);
        }
    }
}

ChildProcess::~ChildProcess()
{
    // reap fails while the child runs; SIGKILL, then a blocking waitpid retried on EINTR, leaves
    // no zombie.
    if (m_pid > 0 && !reap()) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_output >= 0)
        ::close(m_output);
}

bool ChildProcess::running() const
{
    return m_pid > 0 && !reap();
}

const std::string &ChildProcess::output()
{
    drain();
    return m_text;
}

bool ChildProcess::waitForOutput(std::chrono::milliseconds limit)
{
    const std::size_t before = m_text.size();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        drain();
        // True as soon as the text grew or the child ended, even if the deadline is still ahead.
        if (m_text.size() != before || !running())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // A pipe that another process still holds after the child has ended says nothing of
        // the end: the child is looked at again at least every few milliseconds.
        const auto slice = std::min(left, std::chrono::milliseconds(10));
        if (m_output >= 0) {
            pollfd ready{m_output, POLLIN, 0};
            ::poll(&ready, 1, int(slice.count()));
        } else {
            // With no pipe (output to a file, or the pipe already at end of file) there is nothing
            // to poll, so this sleeps up to 2 ms between checks of the child. Example: a 25 ms
            // limit gives slices of 10, 10 and 5 ms.
            std::this_thread::sleep_for(std::min(slice, std::chrono::milliseconds(2)));
        }
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Each pass reaps through running(). waitForOutput keeps reading the pipe meanwhile, so a
    // child writing more than the pipe holds is not left waiting for a reader.
    while (running()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        waitForOutput(left);
    }
    // Takes in what the child wrote before it ended, which may still sit in the pipe.
    drain();
    // A child ended by a signal has no exit code, so it gives nothing, like one still running.
    if (!m_status || !WIFEXITED(*m_status))
        return std::nullopt;
    return WEXITSTATUS(*m_status);
}

bool ChildProcess::killedBySignal() const
{
    return m_status && WIFSIGNALED(*m_status);
}

void ChildProcess::signal(int signal) const
{
    // Once m_status is set, the pid may belong to another process, so no signal is sent.
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, signal);
}

void ChildProcess::drain()
{
    if (m_output < 0)
        return;
    char buffer[4096];
    for (;;) {
        // Reads until the pipe is empty (EAGAIN) or at end of file. End of file and any other
        // error close the pipe and set m_output to -1, after which drain does nothing.
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n > 0) {
            m_text.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        ::close(m_output);
        m_output = -1;
        return;
    }
}

// Const, yet it records the status in the mutable m_status. WNOHANG makes waitpid return 0 while
// the child runs. A cached status is returned without calling waitpid again, since a reaped pid
// cannot be waited for twice.
bool ChildProcess::reap() const
{
    if (m_status)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t ended;
    do
        ended = ::waitpid(m_pid, &status, WNOHANG);
    while (ended < 0 && errno == EINTR);
    if (ended != m_pid)
        return false;
    m_status = status;
    return true;
}

} // namespace testing_support
