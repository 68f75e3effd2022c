// Child processes for the tests that run the programs themselves: started with posix_spawn,
// waited for with a bound.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lc::test {

// Starts `args` (the first a path) with `extra_env` ("NAME=value") in front of the test's
// environment. With `out_fd`, the child's stdout goes to a new pipe whose reading end is put
// there. Throws std::runtime_error when it cannot start.
inline pid_t spawn_process(std::vector<std::string> args,
                           const std::vector<std::string>& extra_env = {}, int* out_fd = nullptr) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e)
        env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd) {
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    }
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (out_fd) {
        ::close(fds[1]);
        *out_fd = fds[0];
    }
    if (rc != 0) {
        if (out_fd)
            ::close(fds[0]);
        throw std::runtime_error("cannot start " + args.front());
    }
    return pid;
}

// Waits for `pid` to end, at most `limit`: its exit status (128 + the signal when a signal
// ended it), or nothing when it still runs.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends a child that still runs when the test leaves its scope (a failed assertion returns
// early): left running, it would hold the test's output open and keep the test run waiting.
class KillAtExit {
public:
    explicit KillAtExit(pid_t pid) : pid_(pid) {}
    ~KillAtExit() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) { // our child, still running
            ::kill(pid_, SIGKILL);
            wait_exit(pid_, std::chrono::seconds(10));
        }
    }
    KillAtExit(const KillAtExit&) = delete;
    KillAtExit& operator=(const KillAtExit&) = delete;

private:
    pid_t pid_;
};

} // namespace lc::test
