// The stream's texts carry names from viewers: none may end its event, start another or
// arrive as something other than the name.
#include "overlay/event_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lc::overlay {
namespace {

// The data of one whole frame of `event`, read as JSON; a frame of any other shape fails.
nlohmann::json data_of(const std::string& frame, const std::string& event) {
    const std::string head = "event: " + event + "\ndata: ";
    EXPECT_EQ(frame.rfind(head, 0), 0u) << frame;
    EXPECT_GE(frame.size(), head.size() + 2);
    EXPECT_EQ(frame.substr(frame.size() - 2), "\n\n") << frame;
    const std::string data = frame.substr(head.size(), frame.size() - head.size() - 2);
    // A line break of either kind would end the data line: the rest would be read as fields.
    EXPECT_EQ(data.find_first_of("\r\n"), std::string::npos) << frame;
    return nlohmann::json::parse(data);
}

TEST(OverlayEventText, HostileNamesArriveAsTheirTextInOneEvent) {
    const std::string e_acute = "\xc3\xa9";
    std::string fifty_e;
    for (int i = 0; i < 50; ++i)
        fifty_e += e_acute;
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"Ada", "Ada"},
        {"Ada\"},\"name\":\"Eve", "Ada\"},\"name\":\"Eve"},
        {"a\\\"b", "a\\\"b"},
        {"x\r\n\r\nevent: wave\ndata: {\"count\":999}",
         "x\r\n\r\nevent: wave\ndata: {\"count\":999}"},
        {"x\rid: 7", "x\rid: 7"},
        {"<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>"},
        {"</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\x1b[31mred", "\x1b[31mred"},
        {"\xe2\x80\xae"
         "evil",
         "\xe2\x80\xae"
         "evil"},                                       // right-to-left override
        {"line\xe2\x80\xa8sep", "line\xe2\x80\xa8sep"}, // U+2028
        {"\xff\xfe"
         "ab",
         "\xef\xbf\xbd\xef\xbf\xbd"
         "ab"},                       // no UTF-8: U+FFFD
        {"ab\xc3", "ab\xef\xbf\xbd"}, // a sequence cut short
        {std::string(300, 'a'), std::string(kNameBytes, 'a')},
        {fifty_e + e_acute, fifty_e}, // cut at a character's end
    };
    for (const Case& c : cases) {
        const nlohmann::json data = data_of(follow_text("ada", c.name), "follow");
        EXPECT_EQ(data.at("name").get<std::string>(), c.shown) << c.name;
        EXPECT_EQ(data.at("login").get<std::string>(), "ada");
        const nlohmann::json state = data_of(state_text(5, c.name), "state");
        EXPECT_EQ(state.at("latest").get<std::string>(), c.shown) << c.name;
    }
}

TEST(OverlayEventText, AFollowWithoutDisplayNameShowsTheLogin) {
    EXPECT_EQ(data_of(follow_text("ada_l", ""), "follow").at("name"), "ada_l");
}

TEST(OverlayEventText, TheStateSaysAnUnknownCountAsNull) {
    EXPECT_TRUE(data_of(state_text(std::nullopt, ""), "state").at("count").is_null());
    EXPECT_EQ(data_of(state_text(61600, "Ada"), "state").at("count"), 61600);
}

} // namespace
} // namespace lc::overlay
