#include "base/serial_worker.h"

#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace lc {

SerialWorker::SerialWorker(std::size_t max_waiting_bytes)
    : max_waiting_bytes_(max_waiting_bytes), thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SerialWorker::post(std::function<void()> job, std::size_t bytes) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(
            lock, [&] { return jobs_.empty() || waiting_bytes_ + bytes <= max_waiting_bytes_; });
        jobs_.push_back({std::move(job), bytes});
        waiting_bytes_ += bytes;
    }
    changed_.notify_all();
}

void SerialWorker::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void SerialWorker::run() {
    // The lowest priority for this thread alone (Linux sets a thread's own nice value): the
    // jobs are work beside the poster's (a download's pages taken into its list while the
    // next is requested), and the machine's other work (a game, the encoder, a server on the
    // same machine that answers the next request) goes first. Raising the nice value is
    // always allowed.
    constexpr int kLowestPriority = 19;
    [[maybe_unused]] const int lowered =
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLowestPriority);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty())
            return; // ending, and nothing left
        std::function<void()> job = std::move(jobs_.front().run);
        waiting_bytes_ -= jobs_.front().bytes;
        jobs_.pop_front();
        changed_.notify_all(); // room for a post
        if (failure_)
            continue; // the poster learns of the first failure; later jobs built on it
        busy_ = true;
        lock.unlock();
        std::exception_ptr failed;
        try {
            job();
        } catch (...) {
            failed = std::current_exception();
        }
        job = nullptr; // what the job held goes before the poster hears it is done
        lock.lock();
        busy_ = false;
        if (failed && !failure_)
            failure_ = failed;
        changed_.notify_all();
    }
}

} // namespace lc
