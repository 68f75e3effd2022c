// Jobs run one after another on a thread of their own, in the order posted, while the poster
// goes on: a download takes a page into its list while the next page is being requested.
// The poster must not touch what a job touches until drain() has returned.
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
    // At most `max_waiting` jobs wait at a time; post() blocks while that many do, so the
    // poster cannot run away (a job holds a page of up to 10 MB).
    explicit SerialWorker(std::size_t max_waiting = 4);
    // Waits for the jobs posted (their failures are dropped), then ends the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `job`. After a job failed, later ones are dropped until drain().
    void post(std::function<void()> job);
    // Returns when every job posted has run; throws the first failure since the last drain
    // (and forgets it).
    void drain();

private:
    void run();

    const std::size_t max_waiting_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false; // a job is running
    bool ending_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: started when everything it uses is there
};

} // namespace lc
