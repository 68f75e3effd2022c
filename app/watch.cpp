/*
 * Runs the unattended watch: one loop on the calling thread sleeps until the next tick or a
 * wake-up, then applies what other threads queued and, when the tick is due, runs the poll timer's
 * step. A signal handler writes a byte to a pipe, and a watcher thread turns it into a flag and
 * interrupts the queue the loop waits on. Change-log lines pass through WatchPrinter, which
 * collects them until release() and from then on writes them at once. StopSignals is made after
 * the wiring and so is destroyed before it, because its thread uses the wiring's queue.
 */
#include "app/watch.h"

#include "app/main/main_state.h"
#include "app/main/program_stages.h"
#include "app/wiring.h"
#include "base/printable.h"
#include "base/time_text.h"
#include "followers/change_log.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace lc {

namespace {

// The poll timer's tick, as the window's timer has it.
constexpr std::chrono::seconds kTick{5};

// The pipe's write end, global because a signal handler gets no object to work on. At -1 the
// handler writes nothing. One variable means one StopSignals at a time.
int g_stop_fd = -1;

// What the pipe carries from a signal to the watcher.
constexpr char kStopByte = 1;
constexpr char kSyncByte = 2;

void on_stop_signal(int signal) {
    // write() may change errno while the interrupted code is about to read its own, so the value
    // is put back at the end.
    const int saved = errno;
    if (g_stop_fd >= 0) {
        const char byte = signal == SIGUSR1 ? kSyncByte : kStopByte;
        [[maybe_unused]] const ssize_t n = ::write(g_stop_fd, &byte, 1);
    }
    errno = saved;
}

// SIGTERM and SIGINT, whichever thread they reach, end the watch; SIGUSR1 asks for a
// background sync now. The handler only writes to a pipe (all a handler may do), and a thread
// waiting on that pipe wakes the loop.
class StopSignals {
public:
    StopSignals(live::LiveQueue& queue, std::atomic<bool>& stopped) : stopped_(stopped) {
        // Non-blocking at both ends: the handler cannot hang on a full pipe, and the watcher's
        // read loop ends when the pipe is empty.
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("cannot make a pipe for SIGTERM and SIGINT");
        // Set before the handlers are installed, so that the first signal already finds the pipe.
        g_stop_fd = pipe_[1];
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &old_int_);
        ::sigaction(SIGTERM, &action, &old_term_);
        ::sigaction(SIGUSR1, &action, &old_usr1_);
        watcher_ = std::thread([this, &queue] {
            while (!stopped_) {
                pollfd p{pipe_[0], POLLIN, 0};
                if (::poll(&p, 1, -1) < 0)
                    continue; // EINTR
                char byte = 0;
                // Empties the pipe, so several signals may end in one wake-up. The flags are set
                // before interrupt(), so the loop finds them when it wakes.
                while (::read(pipe_[0], &byte, 1) == 1) {
                    if (byte == kSyncByte)
                        sync_asked_ = true;
                    else
                        stopped_ = true;
                }
                queue.interrupt();
            }
        });
    }
    ~StopSignals() {
        on_stop_signal(0); // ends the watcher when the loop ended otherwise
        // The watcher ends while its pipe is still open; then the old handlers come back before
        // the descriptors are closed.
        watcher_.join();
        ::sigaction(SIGINT, &old_int_, nullptr);
        ::sigaction(SIGTERM, &old_term_, nullptr);
        ::sigaction(SIGUSR1, &old_usr1_, nullptr);
        g_stop_fd = -1;
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool stopped() const { return stopped_; }
    // True once after SIGUSR1 came.
    bool sync_asked() { return sync_asked_.exchange(false); }

private:
    int pipe_[2] = {-1, -1};
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
    struct sigaction old_usr1_ {};
    std::atomic<bool>& stopped_;
    std::atomic<bool> sync_asked_{false};
    std::thread watcher_;
};

} // namespace

std::string stamp_lines(std::string_view lines, std::string_view stamp) {
    std::string out;
    while (!lines.empty()) {
        const auto end = lines.find('\n');
        // The line keeps its newline, and a last line without one stays without: "a\nb" under the
        // stamp T becomes "T a\nT b".
        const std::string_view line =
            lines.substr(0, end == std::string_view::npos ? lines.size() : end + 1);
        out += stamp;
        out += ' ';
        out += line;
        lines.remove_prefix(line.size());
    }
    return out;
}

std::string watch_lines(std::string_view lines) {
    return printable(stamp_lines(lines, format_iso8601_local(std::time(nullptr))));
}

WatchPrinter::WatchPrinter(std::ostream& out) : out_(out) {}

void WatchPrinter::committed(const SyncCommitted& commit) {
    if (holding_) {
        held_ += commit.logged;
        return;
    }
    out_ << watch_lines(commit.logged);
    out_.flush();
}

void WatchPrinter::say(std::string_view line) {
    std::string text(line);
    text += '\n';
    if (holding_) {
        held_ += text;
        return;
    }
    out_ << watch_lines(text);
    out_.flush();
}

void WatchPrinter::release() {
    holding_ = false;
    // Held text is stamped here, so it carries the time of release, not of its commit.
    out_ << watch_lines(std::exchange(held_, {}));
}

int run_watch(MainState& state, ProgramStages& stages, std::ostream& out, std::atomic<bool>& stop) {
    Wiring::Hooks hooks;
    hooks.off_hint = "the background syncs still find new followers";
    Wiring wiring(state, stages, std::move(hooks));
    if (const std::string line = wiring.overlay_line(); !line.empty())
        out << line << '\n';
    StopSignals signals(wiring.queue(), stop);
    wiring.start();

    auto next_tick = std::chrono::steady_clock::now() + kTick;
    while (!signals.stopped()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            next_tick - std::chrono::steady_clock::now());
        if (left.count() > 0)
            wiring.queue().wait(left);
        if (signals.stopped())
            break;
        try {
            // sync_asked() clears the request as it reads it, so one that comes while a sync is
            // running is used up without starting another.
            if (signals.sync_asked() && wiring.background() && !wiring.background()->running()) {
                std::string why = "the follower list in memory is not the stored one";
                try {
                    if (wiring.background()->start())
                        why.clear();
                } catch (const std::exception& e) {
                    why = e.what(); // no client could be made: the watch goes on
                }
                if (!why.empty())
                    state.view().set_status(1, "Background sync not started: " + why);
            }
            wiring.dispatch();
            if (std::chrono::steady_clock::now() >= next_tick) {
                state.Timer1Timer();
                wiring.tick();
                // Counted from the end of this tick's work, so a slow poll pushes the next tick
                // back instead of causing a burst of late ones.
                next_tick = std::chrono::steady_clock::now() + kTick;
            }
        } catch (const StopRequested&) {
            break; // a poll or subscription cut short by SIGTERM: nothing of it is kept
        }
        out.flush();
    }
    out << "Stopped.\n";
    out.flush();
    return 0;
}

} // namespace lc
