// Jobs of a worker: run in the order posted, failures reach the poster once, and nothing a
// job holds outlives the worker.
#include "base/serial_worker.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace lc {
namespace {

TEST(SerialWorker, RunsJobsInOrderAndDrainSeesThemAll) {
    std::vector<int> ran; // touched by the jobs only until drain()
    SerialWorker worker(2);
    for (int i = 0; i < 100; ++i)
        worker.post([&ran, i] { ran.push_back(i); }, 1);
    worker.drain();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST(SerialWorker, TheFirstFailureReachesTheNextDrainAndLaterJobsAreDropped) {
    std::vector<int> ran;
    SerialWorker worker;
    worker.post([&ran] { ran.push_back(1); });
    worker.post([] { throw std::runtime_error("first"); });
    worker.post([] { throw std::runtime_error("second"); });
    worker.post([&ran] { ran.push_back(4); }); // built on the failed one: not run
    try {
        worker.drain();
        ADD_FAILURE() << "drain() did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(ran, std::vector<int>{1});
    // The failure is told once; the worker goes on.
    worker.post([&ran] { ran.push_back(5); });
    EXPECT_NO_THROW(worker.drain());
    EXPECT_EQ(ran, (std::vector<int>{1, 5}));
}

TEST(SerialWorker, EndingWaitsForThePostedJobsAndTheirCaptures) {
    auto held = std::make_shared<int>(0);
    std::vector<int> ran;
    {
        SerialWorker worker(1);
        for (int i = 0; i < 10; ++i)
            worker.post([&ran, held, i] { ran.push_back(i + *held); }, 3); // each waits alone
        worker.post([] { throw std::runtime_error("dropped at the end"); });
    }
    EXPECT_EQ(ran.size(), 10u);
    EXPECT_EQ(held.use_count(), 1); // no job outlived the worker
}

} // namespace
} // namespace lc
