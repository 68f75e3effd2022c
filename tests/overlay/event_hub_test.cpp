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

TEST(OverlayEventHub, AReaderThatFallsBehindGetsTheNewestEventsAndTheCountOfTheRest) {
    EventHub hub(8, 4);
    const std::shared_ptr<EventStream> stream = hub.open("greeting", "");
    hub.publish(wave_text(40), 40);
    for (int i = 1; i <= 9; ++i)
        hub.publish("follow " + std::to_string(i), 1);
    // Dropped: the wave of 40 and follows 1 to 5.
    EXPECT_EQ(drain(*stream), (std::vector<std::string>{"greeting", wave_text(45), "follow 6",
                                                        "follow 7", "follow 8", "follow 9"}));
}

TEST(OverlayEventHub, TheStateIsOneSlotWithTheNewest) {
    EventHub hub(8, 4);
    const std::shared_ptr<EventStream> stream = hub.open("greeting", "state 0");
    for (int i = 1; i <= 100; ++i)
        hub.publish_state("state " + std::to_string(i));
    hub.publish("follow", 1);
    EXPECT_EQ(drain(*stream), (std::vector<std::string>{"greeting", "follow", "state 100"}));
}

TEST(OverlayEventHub, AStreamBeyondTheBoundEndsTheOldest) {
    EventHub hub(2, 8);
    const auto a = hub.open("greeting", "");
    const auto b = hub.open("greeting", "");
    const auto c = hub.open("greeting", "");
    EXPECT_EQ(hub.open_streams(), 2u);
    hub.publish("news", 1);
    EXPECT_EQ(a->next(0ms), std::nullopt);
    EXPECT_EQ(drain(*b), (std::vector<std::string>{"greeting", "news"}));
    EXPECT_EQ(drain(*c), (std::vector<std::string>{"greeting", "news"}));
}

TEST(OverlayEventHub, AStreamItsWriterLetGoNoLongerCounts) {
    EventHub hub(2, 8);
    auto a = hub.open("greeting", "");
    const auto b = hub.open("greeting", "");
    a.reset(); // the connection ended
    const auto c = hub.open("greeting", "");
    EXPECT_EQ(hub.open_streams(), 2u);
    hub.publish("news", 1);
    // b was not ended for the one that was gone.
    EXPECT_EQ(drain(*b), (std::vector<std::string>{"greeting", "news"}));
}

TEST(OverlayEventHub, CloseAllEndsTheOpenAndTheLaterStreamsUntilReopened) {
    EventHub hub(8, 8);
    const auto a = hub.open("greeting", "");
    hub.close_all();
    EXPECT_EQ(a->next(0ms), std::nullopt);
    EXPECT_EQ(hub.open("greeting", "")->next(0ms), std::nullopt);
    EXPECT_EQ(hub.open_streams(), 0u);
    hub.reopen();
    EXPECT_EQ(hub.open("greeting", "")->next(0ms), "greeting");
}

} // namespace
} // namespace lc::overlay
