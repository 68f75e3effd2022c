#include "platform/sound.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lc {
namespace {

TEST(SystemSound, EachSoundHasItsThemeEvent) {
    EXPECT_EQ(event_id(Sound::Warning), "dialog-warning");
    EXPECT_EQ(event_id(Sound::Error), "dialog-error");
    EXPECT_EQ(event_id(Sound::Information), "dialog-information");
}

// Without a sound card every attempt printed the sound library's errors again (88 lines in
// 15 s): the reason is said once, and the bell rings for every sound.
TEST(SystemSound, WithoutASoundDriverTheBellRingsForEverySoundAndItIsSaidOnce) {
    ::setenv("CANBERRA_DRIVER", "no-such-driver", 1);
    int bells = 0;
    std::vector<std::string> said;
    SystemSound sound([&bells] { ++bells; }, [&said](const std::string& t) { said.push_back(t); });
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(sound.play(Sound::Warning));
        EXPECT_FALSE(sound.play(Sound::Error));
        EXPECT_FALSE(sound.play(Sound::Information));
    }
    EXPECT_EQ(bells, 15);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("No sound"), std::string::npos) << said[0];
    ::setenv("CANBERRA_DRIVER", "null", 1);
}

} // namespace
} // namespace lc
