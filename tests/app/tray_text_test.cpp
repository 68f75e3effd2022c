// The tray icon's tooltip.
#include "app/main/tray_text.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace lc {
namespace {

// Compares whole tooltips for fixed inputs, with the time zone set to UTC first because the
// expected 14:05 depends on it.
TEST(TrayTooltip, SaysTheChattersAndTheLastSyncOnceThereAreAny) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::time_t at_14_05 = 1797516300; // 2026-12-17 14:05 UTC
    struct Case {
        std::optional<std::int32_t> chatters;
        std::optional<std::time_t> last_sync;
        const char* text;
    };
    // An empty count and a count of 0 must read differently: "no poll yet" against "0 chatters".
    // Only 1 takes the singular.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Lumacast: vardo\nno poll yet\nnot synced yet"},
        {std::nullopt, at_14_05, "Lumacast: vardo\nno poll yet\nlast sync 14:05"},
        {1, at_14_05, "Lumacast: vardo\n1 chatter\nlast sync 14:05"},
        {0, at_14_05, "Lumacast: vardo\n0 chatters\nlast sync 14:05"},
        {12, at_14_05, "Lumacast: vardo\n12 chatters\nlast sync 14:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tray_tooltip("vardo", c.chatters, c.last_sync), c.text);
}

} // namespace
} // namespace lc
