// A small HTTP CONNECT proxy on loopback for the tests: it accepts connections one after the
// other, opens the tunnel each CONNECT asks for (to 127.0.0.1 and the port asked for), relays
// bytes both ways until either side closes, and records every CONNECT target.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lc::test {

// Gives tests a tunnel whose use they can check afterwards. The constructor listens and starts one
// thread, which handles a client from its CONNECT head to the end of its relay before it accepts
// the next. The target list is shared with the test's thread under the mutex. The destructor
// raises an atomic flag, which the accept and relay loops see within one 100 ms poll timeout.
class ConnectProxy {
public:
    ConnectProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The port in addr is still 0, so bind lets the kernel choose a free one, and getsockname
        // writes the choice back into addr.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("proxy: cannot listen");
        port_ = ntohs(addr.sin_port);
        // Started last, because serve() uses the listening socket at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~ConnectProxy() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        // Joining before the close keeps the descriptor number from being reused while serve() may
        // still poll it.
        thread_.join();
        ::close(listener_);
    }
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            tunnel(client);
            ::close(client);
        }
    }

    void tunnel(int client) {
        std::string head;
        char c = 0;
        // Reads one byte at a time so that nothing after the blank line is taken: those bytes
        // belong to the tunnel. The size limit ends a head that never finishes.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
            if (::read(client, &c, 1) != 1)
                return;
            head += c;
        }
        if (head.rfind("CONNECT ", 0) != 0)
            return;
        // For "CONNECT localhost:8443 HTTP/1.1" the next space is at index 22, so 22 - 8 = 14
        // characters are kept: "localhost:8443".
        const std::string target = head.substr(8, head.find(' ', 8) - 8);
        {
            std::lock_guard lock(mutex_);
            // Recorded before the connection is tried, so a target that refuses is listed too.
            targets_.push_back(target);
        }
        const auto colon = target.rfind(':');
        const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
        if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(upstream);
            return;
        }
        const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (::write(client, ok.data(), ok.size()) < 0) {
            ::close(upstream);
            return;
        }
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        char buffer[16384];
        while (!stop_) {
            if (::poll(fds, 2, 100) <= 0)
                continue;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                // poll reports POLLHUP and POLLERR without being asked for them; the read below
                // then shows whether that side has ended.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                // Index 1 - i is the opposite side. End of stream, an error or a short write ends
                // the whole tunnel.
                closed = n <= 0 || ::write(fds[1 - i].fd, buffer, static_cast<size_t>(n)) != n;
            }
            if (closed)
                break;
        }
        ::close(upstream);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
};

} // namespace lc::test
