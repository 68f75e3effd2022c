// The page's key: secret enough to stand in a path, and a stored one of any other form is
// replaced rather than used.
#include "overlay/overlay_key.h"

#include <gtest/gtest.h>

namespace lc::overlay {
namespace {

TEST(OverlayKey, FreshKeysHaveTheKeptFormAndDiffer) {
    const std::optional<std::string> a = make_key();
    const std::optional<std::string> b = make_key();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(is_key(*a)) << *a;
    EXPECT_TRUE(is_key(*b)) << *b;
    EXPECT_NE(*a, *b);
}

TEST(OverlayKey, OnlyTheFormOfAFreshKeyPasses) {
    const std::string good = "Ab9-_xYz0123456789abcdefghijKLMN";
    ASSERT_EQ(good.size(), kKeyLength);
    struct Case {
        std::string key;
        bool ok;
    };
    const Case cases[] = {
        {good, true},
        {std::string(kKeyLength, 'a'), true},
        {"", false},
        {good.substr(1), false},       // short: fewer bits than promised
        {good + "a", false},           // long
        {"abc", false},                // typed by hand
        {good.substr(1) + "/", false}, // would add a path segment
        {good.substr(1) + ".", false},
        {good.substr(1) + "%", false}, // would be decoded into something else
        {good.substr(1) + "?", false}, // would start a query
        {good.substr(1) + "#", false},
        {good.substr(1) + " ", false},
        {good.substr(1) + "+", false}, // base64's other alphabet
        {good.substr(1) + "=", false},
        {good.substr(2) + "\xc3\xa9", false},
        {good.substr(1) + std::string(1, '\0'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_key(c.key), c.ok) << c.key;
}

} // namespace
} // namespace lc::overlay
