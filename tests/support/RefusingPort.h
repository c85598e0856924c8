#pragma once
// A loopback port that refuses every connection, for as long as the object lives:
// a TCP socket bound to it that never listens. (A port whose server has just
// closed is no such thing: any process may take it again at once, a test run
// beside this one too, and then answer there.)
//     test::RefusingPort refusing;
//     load(refusing.url("/gone"));   // fails: connection refused

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace orvane::test {

class RefusingPort {
public:
    RefusingPort()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string url(const std::string& pathAndQuery = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace orvane::test
