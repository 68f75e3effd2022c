// Runs build/lumacast-sim for a test: on a free port (the simulator picks it and reports it
// on its ready line), with its certificates in a fresh folder; stopped with SIGTERM at the end.
#pragma once

#include "platform/http.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lc::test {

class SimProcess {
public:
    static std::string binary() { return LUMACAST_BINARY_DIR "/lumacast-sim"; }

    // `args` are added to --port 0 --cert-dir DIR --print-ready. `cert_dir` empty: a fresh
    // folder owned by this object.
    explicit SimProcess(std::vector<std::string> args = {}, std::string cert_dir = {}) {
        if (cert_dir.empty()) {
            own_dir_ = std::make_unique<TempDir>();
            cert_dir = own_dir_->path().string();
        }
        cert_dir_ = cert_dir;
        std::vector<std::string> argv_text = {binary(),     "--port",  "0",
                                              "--cert-dir", cert_dir_, "--print-ready"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        pid_ = spawn_process(std::move(argv_text), {}, &out_fd_);
        try {
            read_ready_line();
        } catch (...) {
            stop();
            throw;
        }
    }

    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int port() const { return value("port"); }
    // A number from the ready line ("READY port=N irc=N ..."); 0 when it is not there.
    int value(const std::string& key) const {
        const auto it = ready_.find(key);
        return it == ready_.end() ? 0 : it->second;
    }
    const std::string& cert_dir() const { return cert_dir_; }
    std::string ca_file() const { return cert_dir_ + "/ca.pem"; }
    // Client options that trust the simulator's CA.
    CurlClientOptions client_options() const {
        CurlClientOptions options;
        options.ca_file = ca_file();
        return options;
    }
    std::string host() const { return "localhost:" + std::to_string(port()); }
    std::string url(const std::string& path) const { return "https://" + host() + path; }

    // SIGTERM, then SIGKILL if it has not ended within ten seconds. Returns the exit status
    // (-1 when it had to be killed or was not running).
    int stop() {
        if (out_fd_ >= 0) {
            ::close(out_fd_);
            out_fd_ = -1;
        }
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // SIGKILL, as a crash or a pulled plug ends it: no socket is closed in an orderly way by
    // the simulator itself. Returns once the process has ended.
    void kill_now() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    void read_ready_line() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("lumacast-sim did not get ready");
            pollfd p{out_fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char c = 0;
            const ssize_t n = ::read(out_fd_, &c, 1);
            if (n <= 0)
                throw std::runtime_error("lumacast-sim ended before it was ready");
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.starts_with("READY "))
                break;
            line.clear();
        }
        std::istringstream words(line.substr(6));
        std::string word;
        while (words >> word) {
            const std::size_t eq = word.find('=');
            if (eq != std::string::npos)
                ready_[word.substr(0, eq)] = std::stoi(word.substr(eq + 1));
        }
        if (port() <= 0)
            throw std::runtime_error("lumacast-sim reported no port: " + line);
    }

    std::unique_ptr<TempDir> own_dir_;
    std::string cert_dir_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::map<std::string, int> ready_;
};

} // namespace lc::test
