// Debian's ngircd as a real IRC server for chat tests: started on a free loopback port with
// its own configuration file in a test folder, stopped (by its process id) at the end.
#pragma once

#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lc::test {

// Runs the server as a child process of the test. start() picks a port, writes the configuration,
// spawns the server and tries to connect until that works, the child ends or time runs out. stop()
// ends the child and collects its exit status, and the destructor calls it, so a test that returns
// early leaves no server running. A positive pid_ means a child that is still to be waited for.
// The folder is held by reference and must outlive this object, since the configuration and the
// log are there.
class Ngircd {
public:
    static constexpr const char* binary = "/usr/sbin/ngircd";

    explicit Ngircd(const TempDir& dir) : dir_(dir) {}
    ~Ngircd() { stop(); }
    Ngircd(const Ngircd&) = delete;
    Ngircd& operator=(const Ngircd&) = delete;

    // Starts the server and waits until it listens. Returns an empty text on success, else
    // why it could not start (for GTEST_SKIP).
    std::string start() {
        if (!std::filesystem::exists(binary))
            return std::string(binary) + " is not installed (Debian package ngircd)";
        port_ = free_port();
        if (port_ == 0)
            return "no free loopback port";
        dir_.write("ngircd.conf", "[Global]\n"
                                  "Name = irc.lumacast.test\n"
                                  "Info = Lumacast chat test server\n"
                                  "Listen = 127.0.0.1\n"
                                  "Ports = " +
                                      std::to_string(port_) +
                                      "\n"
                                      "MotdPhrase = \"Chat test server\"\n"
                                      "[Limits]\n"
                                      "MaxNickLength = 15\n"
                                      "PingTimeout = 10\n"
                                      "PongTimeout = 5\n"
                                      "[Options]\n"
                                      "DNS = no\n"
                                      "Ident = no\n"
                                      "PAM = no\n");
        std::string conf = dir_.file("ngircd.conf");
        std::string log = dir_.file("ngircd.log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 becomes the log file, emptied at each start.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // Must follow the open, because it copies descriptor 1 to 2; error output then lands in
        // the same log that the failure texts quote.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // With -n the server stays in the foreground, so the spawned process id remains the
        // server's own, as waitpid and kill need.
        const char* argv[] = {binary, "-n", "-f", conf.c_str(), nullptr};
        int rc =
            posix_spawn(&pid_, binary, &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            // After a failed spawn the id has no defined value, so it is reset to keep stop() from
            // signalling it.
            pid_ = -1;
            return "cannot run " + std::string(binary);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG gives 0 while the child runs and its id once it has ended. That call also
            // reaps it, so the id is cleared: the system may give the number to another process.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "ngircd ended at start: " + dir_.read("ngircd.log");
            }
            if (listening())
                return {};
            // Polling a child that gives no other sign of readiness.
            ::usleep(20 * 1000);
        }
        // Stopped before the log is read, so the text includes what the server wrote while ending.
        stop();
        return "ngircd did not listen within 10 s: " + dir_.read("ngircd.log");
    }

    void stop() {
        // Covers a server never started or already stopped. It also matters for kill, where an id
        // of 0 or -1 would address a whole group of processes.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            // After 5 s without an exit SIGKILL is sent, which a process cannot catch, so the wait
            // that follows can block without a limit.
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::usleep(20 * 1000);
        }
        pid_ = -1;
    }

    // 0 until start() has chosen a port.
    std::uint16_t port() const { return port_; }
    std::string log() const { return dir_.read("ngircd.log"); }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }

    // Binds to port 0 so that the kernel picks an unused port, then closes the socket to leave
    // that port to the server. Returns 0 on failure.
    static std::uint16_t free_port() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        sockaddr_in addr = loopback(0);
        socklen_t len = sizeof addr;
        std::uint16_t port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        ::close(fd);
        return port;
    }

    // A connection is refused until the server listens, so one that succeeds shows it is ready; it
    // is closed again without sending anything.
    bool listening() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in addr = loopback(port_);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    const TempDir& dir_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace lc::test
