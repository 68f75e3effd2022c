// The bounds that keep a page left open for hours small: streams and pending events.
#include "overlay/event_hub.h"
#include "overlay/event_text.h"

#include <gtest/gtest.h>

namespace lc::overlay {
namespace {

using namespace std::chrono_literals;

// Everything `stream` holds now, up to the ping that says it is empty.
std::vector<std::string> drain(EventStream& stream) {
    std::vector<std::string> texts;
    for (;;) {
        std::optional<std::string> text = stream.next(0ms);
        if (!text || *text == ping_text())
            return texts;
        texts.push_back(*text);
    }
}

TEST(OverlayEventHub, AReaderThatFallsBehindKeepsTheNewestEvents) {
    EventHub hub(8, 4);
    const std::shared_ptr<EventStream> stream = hub.open({"first"});
    for (int i = 1; i <= 10; ++i)
        hub.publish("event " + std::to_string(i));
    EXPECT_EQ(drain(*stream),
              (std::vector<std::string>{"event 7", "event 8", "event 9", "event 10"}));
}

TEST(OverlayEventHub, TheFirstTextsOutlastASmallBound) {
    EventHub hub(8, 1);
    const std::shared_ptr<EventStream> stream = hub.open({"greeting", "state"});
    EXPECT_EQ(drain(*stream), (std::vector<std::string>{"greeting", "state"}));
}

TEST(OverlayEventHub, AStreamBeyondTheBoundEndsTheOldest) {
    EventHub hub(2, 8);
    const auto a = hub.open({});
    const auto b = hub.open({});
    const auto c = hub.open({});
    EXPECT_EQ(hub.open_streams(), 2u);
    hub.publish("news");
    EXPECT_EQ(a->next(0ms), std::nullopt);
    EXPECT_EQ(drain(*b), std::vector<std::string>{"news"});
    EXPECT_EQ(drain(*c), std::vector<std::string>{"news"});
}

TEST(OverlayEventHub, AStreamItsWriterLetGoNoLongerCounts) {
    EventHub hub(2, 8);
    auto a = hub.open({});
    const auto b = hub.open({});
    a.reset(); // the connection ended
    const auto c = hub.open({});
    EXPECT_EQ(hub.open_streams(), 2u);
    hub.publish("news");
    EXPECT_EQ(drain(*b), std::vector<std::string>{"news"}); // not ended for the one gone
}

TEST(OverlayEventHub, CloseAllEndsTheOpenAndTheLaterStreamsUntilReopened) {
    EventHub hub(8, 8);
    const auto a = hub.open({"greeting"});
    hub.close_all();
    EXPECT_EQ(a->next(0ms), std::nullopt);
    EXPECT_EQ(hub.open({"greeting"})->next(0ms), std::nullopt);
    EXPECT_EQ(hub.open_streams(), 0u);
    hub.reopen();
    EXPECT_EQ(hub.open({"greeting"})->next(0ms), "greeting");
}

} // namespace
} // namespace lc::overlay
