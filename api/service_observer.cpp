/*
 * Builds a Pacing from the system clock and a sliced wait that keeps the observer by reference, so
 * the observer must outlive it.
 */
#include "api/service_observer.h"

#include <algorithm>
#include <thread>

namespace lc {

Pacing observer_pacing(ServiceObserver& observer) {
    return Pacing{[] {
                      return std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                          .count();
                  },
                  [&observer](std::chrono::milliseconds total) {
                      constexpr std::chrono::milliseconds kSlice{100};
                      const auto end = std::chrono::steady_clock::now() + total;
                      for (;;) {
                          // Runs before the time check, so even a zero wait lets the caller work
                          // once or stop the call by throwing. A wait of 250 ms sleeps about 100,
                          // 100 and 50.
                          observer.keep_responsive();
                          const auto now = std::chrono::steady_clock::now();
                          if (now >= end)
                              break;
                          std::this_thread::sleep_for(
                              std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
                      }
                  }};
}

} // namespace lc
