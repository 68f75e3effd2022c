// The moderator badges of chat lines: what the tags say, and the set the poll reads.
#include "chat/chat_moderators.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace lc {
namespace {

TEST(ModeratorTag, ReadsTheBadgeAndTheModTag) {
    struct Case {
        std::map<std::string, std::string> tags;
        std::optional<bool> moderator;
    };
    const Case cases[] = {
        {{{"badges", "moderator/1"}, {"mod", "1"}}, true},
        {{{"badges", "subscriber/12,moderator/1"}}, true}, // the badge alone
        {{{"mod", "1"}}, true},                            // the tag alone
        {{{"badges", "broadcaster/1"}, {"mod", "0"}}, false},
        {{{"badges", ""}, {"mod", "0"}}, false},
        {{{"badges", "moderator"}}, true},              // no version
        {{{"badges", "moderators/1,vip/1"}}, false},    // a badge's name is matched whole
        {{{"badges", "vip/1,"}, {"mod", "01"}}, false}, // only "1" is a moderator's mod tag
        {{{"color", "#FF0000"}, {"display-name", "Ann"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moderator_tag(c.tags), c.moderator) << ::testing::PrintToString(c.tags);
}

TEST(SeenModerators, KeepsLowerCaseLoginsWithinTheBound) {
    SeenModerators seen;
    seen.heard("Mia", true);
    seen.heard("zed", true);
    seen.heard("mia", true);
    seen.heard("", true);
    EXPECT_EQ(seen.logins(), (std::vector<std::string>{"mia", "zed"}));
    seen.heard("ZED", false); // demoted
    EXPECT_EQ(seen.logins(), std::vector<std::string>{"mia"});

    for (std::size_t i = 0; i < SeenModerators::kMaxLogins + 100; ++i)
        seen.heard("m" + std::to_string(i), true);
    EXPECT_EQ(seen.logins().size(), SeenModerators::kMaxLogins);
    seen.heard("mia", false); // room again for one more
    seen.heard("late", true);
    const auto logins = seen.logins();
    EXPECT_NE(std::find(logins.begin(), logins.end(), "late"), logins.end());
}

} // namespace
} // namespace lc
