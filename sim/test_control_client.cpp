/*
 * Sends one command line to a test-control socket and returns the single answer message, and picks
 * name=value words out of such answers. Each call opens its own SOCK_SEQPACKET connection, sends
 * the line as one message, blocks in one receive and closes the connection whatever the outcome.
 */
#include "sim/test_control_client.h"

#include "sim/test_control_server.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

std::optional<std::string> SendTestControl(const std::filesystem::path &socket, std::string_view line,
                                           std::string *error)
{
    // Every failure goes through here, so the reason always names the socket and the caller gets
    // nothing back.
    const auto fail = [&](const std::string &why) -> std::optional<std::string> {
        if (error)
            *error = socket.string() + ": " + why;
        return std::nullopt;
    };
    if (line.empty())
        return fail("empty command line");
    // A longer line would only come back from the server as "error line too long", so it is
    // refused before connecting.
    if (line.size() > kTestControlMaxLine)
        return fail("command line too long");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = socket.string();
    // The path needs room for its terminating NUL as well, which is why a name exactly as long as
    // sun_path is refused.
    if (name.size() >= sizeof address.sun_path)
        return fail("path too long");
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(std::strerror(errno));
    std::optional<std::string> answer;
    // A SOCK_SEQPACKET receive takes one whole message; an answer longer than this buffer would be
    // cut to its size.
    std::vector<char> buffer(64 * 1024);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        answer = fail(std::strerror(errno));
    } else if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
        answer = fail(std::strerror(errno));
    } else {
        ssize_t n;
        // Only an interrupted receive is retried, and there is no time limit, so an `idle` command
        // blocks here until the unit is idle.
        do
            n = ::recv(fd, buffer.data(), buffer.size(), 0);
        while (n < 0 && errno == EINTR);
        if (n > 0)
            answer = std::string(buffer.data(), std::size_t(n));
        else
            answer = fail(n == 0 ? "the device host closed the connection" : std::strerror(errno));
    }
    ::close(fd);
    return answer;
}

// The key carries a leading space, so "x" does not match inside "max=" and the leading "ok" never
// matches; for "ok inputs=0x3 x=12" and "x" the key is " x=" and the value runs to the next space
// or the end, giving "12".
std::string AnswerField(std::string_view answer, std::string_view name)
{
    std::string key = " ";
    key.append(name).append("=");
    const std::size_t at = answer.find(key);
    if (at == std::string_view::npos)
        return {};
    const std::size_t start = at + key.size();
    const std::size_t end = answer.find(' ', start);
    return std::string(answer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

} // namespace sim
