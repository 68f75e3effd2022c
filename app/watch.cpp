#include "app/watch.h"

#include "app/live_follows.h"
#include "app/main_state.h"
#include "app/program_stages.h"
#include "base/printable.h"
#include "followers/change_log.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace lc {

namespace {

// The poll timer's tick, as the window's timer has it.
constexpr std::chrono::seconds kTick{5};

int g_stop_fd = -1;

void on_stop_signal(int) {
    const int saved = errno;
    if (g_stop_fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_stop_fd, &byte, 1);
    }
    errno = saved;
}

// SIGTERM and SIGINT, whichever thread they reach, end the watch: the handler only writes to
// a pipe (all a handler may do), and a thread waiting on that pipe wakes the loop.
class StopSignals {
public:
    explicit StopSignals(live::LiveQueue& queue) {
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("cannot make a pipe for SIGTERM and SIGINT");
        g_stop_fd = pipe_[1];
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &old_int_);
        ::sigaction(SIGTERM, &action, &old_term_);
        watcher_ = std::thread([this, &queue] {
            pollfd p{pipe_[0], POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            stopped_ = true;
            queue.interrupt();
        });
    }
    ~StopSignals() {
        on_stop_signal(0); // ends the watcher when the loop ended otherwise
        watcher_.join();
        ::sigaction(SIGINT, &old_int_, nullptr);
        ::sigaction(SIGTERM, &old_term_, nullptr);
        g_stop_fd = -1;
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool stopped() const { return stopped_; }

private:
    int pipe_[2] = {-1, -1};
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
    std::atomic<bool> stopped_{false};
    std::thread watcher_;
};

} // namespace

int run_watch(MainState& state, ProgramStages& stages, std::ostream& out) {
    std::unique_ptr<LiveFollows> live =
        make_live_follows(state, stages, {}, [&out](std::string_view lines) {
            out << printable(lines);
            out.flush();
        });
    live::LiveQueue idle; // waited on when live follows are off
    live::LiveQueue& queue = live ? live->queue() : idle;
    StopSignals signals(queue);
    if (live)
        live->start();

    auto next_tick = std::chrono::steady_clock::now() + kTick;
    while (!signals.stopped()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            next_tick - std::chrono::steady_clock::now());
        if (left.count() > 0)
            queue.wait(left);
        if (signals.stopped())
            break;
        if (live)
            live->dispatch();
        if (std::chrono::steady_clock::now() >= next_tick) {
            state.Timer1Timer();
            if (live)
                live->apply_pending();
            next_tick = std::chrono::steady_clock::now() + kTick;
        }
        out.flush();
    }
    live.reset();
    out << "Stopped.\n";
    out.flush();
    return 0;
}

} // namespace lc
