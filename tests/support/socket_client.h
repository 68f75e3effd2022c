// A client as plain as a socket for the overlay's tests: it sends what a browser would and
// reads with a bound, so a test sees exactly the bytes the server wrote.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace lc::test {

class SocketClient {
public:
    static constexpr std::chrono::seconds kBound{20};

    SocketClient() = default;
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;
    ~SocketClient() { close(); }

    // 0 when connected, else the errno of the connect. `address` is IPv4 or IPv6 text.
    int connect(const std::string& address, int port) {
        close();
        sockaddr_storage storage{};
        socklen_t length = 0;
        int family = AF_INET;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(std::uint16_t(port));
            length = sizeof *v4;
        } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
            family = AF_INET6;
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(std::uint16_t(port));
            length = sizeof *v6;
        } else {
            return EINVAL;
        }
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return errno;
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
            const int error = errno;
            close();
            return error;
        }
        return 0;
    }

    bool send(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            text.remove_prefix(std::size_t(n));
        }
        return true;
    }

    // Reads until `text` has arrived since the last take(): true, or false when the
    // connection ended or the bound passed first.
    bool read_until(std::string_view text) {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (received_.find(text) == std::string::npos) {
            if (!read_some(end))
                return false;
        }
        return true;
    }

    // Reads until the server closed the connection (true) or the bound passed (false).
    bool read_to_end() {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (read_some(end)) {
        }
        return closed_;
    }

    const std::string& received() const { return received_; }
    // What arrived so far, forgotten here.
    std::string take() { return std::exchange(received_, {}); }

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    bool read_some(std::chrono::steady_clock::time_point end) {
        if (fd_ < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        received_.append(buffer, std::size_t(n));
        return true;
    }

    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};

// One whole request on a connection of its own: the answer's status, head and body.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

inline Answer request(int port, std::string_view method, std::string_view target,
                      std::string_view extra_headers = {}) {
    SocketClient client;
    Answer answer;
    if (client.connect("127.0.0.1", port) != 0)
        return answer;
    std::string text(method);
    text += ' ';
    text += target;
    text += " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    text += extra_headers;
    text += "\r\n";
    if (!client.send(text) || !client.read_to_end())
        return answer;
    const std::string& all = client.received();
    const std::size_t head_end = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos)
        return answer;
    answer.status = std::stoi(all.substr(9, 3));
    answer.head = all.substr(0, head_end);
    answer.body = all.substr(head_end + 4);
    return answer;
}

} // namespace lc::test
