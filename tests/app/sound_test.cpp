#include "platform/sound.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace lc {
namespace {

TEST(SystemSound, EachSoundHasItsThemeEvent) {
    EXPECT_EQ(event_id(Sound::Warning), "dialog-warning");
    EXPECT_EQ(event_id(Sound::Error), "dialog-error");
    EXPECT_EQ(event_id(Sound::Information), "dialog-information");
}

TEST(SystemSound, WithoutASoundDriverTheBellRingsForEverySound) {
    ::setenv("CANBERRA_DRIVER", "no-such-driver", 1);
    int bells = 0;
    SystemSound sound([&bells] { ++bells; });
    EXPECT_FALSE(sound.play(Sound::Warning));
    EXPECT_FALSE(sound.play(Sound::Error));
    EXPECT_FALSE(sound.play(Sound::Information));
    EXPECT_EQ(bells, 3);
    ::setenv("CANBERRA_DRIVER", "null", 1);
}

} // namespace
} // namespace lc
