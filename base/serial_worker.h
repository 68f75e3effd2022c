// Jobs run one after another on a thread of their own, in the order posted, while the poster
// goes on: a download takes a page into its list while the next page is being requested.
// The poster must not touch what a job touches until drain() has returned. The thread runs at
// the lowest priority: on a busy machine the jobs wait, the poster goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace lc {

class SerialWorker {
public:
    // The jobs waiting hold at most `max_waiting_bytes` between them (as their posters count
    // them); post() blocks until there is room, so the poster cannot run away. A job larger
    // than that waits alone.
    explicit SerialWorker(std::size_t max_waiting_bytes = kDefaultMaxWaitingBytes);
    // Waits for the jobs posted (their failures are dropped), then ends the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    static constexpr std::size_t kDefaultMaxWaitingBytes = 4u << 20;

    // Queues `job`, which holds `bytes` (a page it is to read, say). After a job failed, later
    // ones are dropped until drain().
    void post(std::function<void()> job, std::size_t bytes = 0);
    // Returns when every job posted has run; throws the first failure since the last drain
    // (and forgets it).
    void drain();

private:
    void run();

    struct Job {
        std::function<void()> run;
        std::size_t bytes = 0;
    };

    const std::size_t max_waiting_bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::size_t waiting_bytes_ = 0;
    bool busy_ = false; // a job is running
    bool ending_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: started when everything it uses is there
};

} // namespace lc
