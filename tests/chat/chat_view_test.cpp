// What the chat events show: list items, the selected item, the sound and status panel 1;
// and the queue that carries the reading thread's events to the window's thread.
#include "chat/chat_handlers.h"
#include "chat/chat_setup.h"
#include "support/irc_events_recorder.h"
#include "tools/sim/irc/irc_server.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lc {
namespace {

class ListRecorder : public ChatList {
public:
    std::size_t add_item(std::string_view text) override {
        items.emplace_back(text);
        return items.size() - 1;
    }
    void select_item(std::size_t index) override { selected.push_back(index); }
    std::vector<std::string> items;
    std::vector<std::size_t> selected;
};

class ScreenRecorder : public Screen {
public:
    void set_view_text(std::string_view) override {}
    void set_view_colour(ViewColour) override {}
    void set_status(int panel, std::string_view text) override {
        status.push_back(std::to_string(panel) + ":" + std::string(text));
    }
    void set_follower_label(std::string_view) override {}
    void set_viewer_label(std::string_view) override {}
    void show_error(std::string_view) override {}
    void pump_messages() override {}
    void set_timer_running(bool) override {}
    void beep(Sound sound) override { beeps.push_back(sound); }
    std::vector<std::string> status;
    std::vector<Sound> beeps;
};

struct ChatViewFixture {
    ListRecorder LB;
    ScreenRecorder screen;
    bool chat_sound = true;
    ChatView view{LB, screen, [this] {
                      return chat_sound;
                  }};
};

TEST(ChatView, EveryEventKindGivesItsItem) {
    ChatViewFixture f;
    f.view.OnStatus("Connected.");
    f.view.OnConnected();
    f.view.OnMOTD({"glow_meter :-", "glow_meter :line two", "glow_meter :>"});
    f.view.OnJoin("#SomeChannel");
    f.view.OnNicknamesListReceived();
    f.view.OnRaw("anything", true);
    f.view.OnPrivateMessage("ann", "hi there");
    EXPECT_EQ(f.LB.items,
              (std::vector<std::string>{
                  "Connected.", "glow_meter :-\r\nglow_meter :line two\r\nglow_meter :>\r\n",
                  "#SomeChannel", "ann:  hi there"}));
    EXPECT_EQ(f.LB.selected, std::vector<std::size_t>{3});
    EXPECT_EQ(f.screen.status, std::vector<std::string>{"1:IRC connected"});
    EXPECT_EQ(f.screen.beeps, std::vector<Sound>{Sound::Information});
}

TEST(ChatView, OnlyChatMessagesBeepAndOnlyWhileChatSoundIsTicked) {
    ChatViewFixture f;
    f.chat_sound = false;
    f.view.OnPrivateMessage("ann", "quiet");
    f.view.OnStatus("Disconnecting.");
    f.view.OnJoin("#c");
    f.view.OnMOTD({});
    EXPECT_TRUE(f.screen.beeps.empty());
    f.chat_sound = true;
    f.view.OnStatus("Connected.");
    f.view.OnJoin("#c");
    f.view.OnMOTD({"x"});
    EXPECT_TRUE(f.screen.beeps.empty());
    f.view.OnPrivateMessage("bob", "loud");
    f.view.OnPrivateMessage("bob", "again");
    EXPECT_EQ(f.screen.beeps.size(), 2u);
    // Each message selects its own, newest item.
    EXPECT_EQ(f.LB.selected, (std::vector<std::size_t>{0, 7, 8}));
}

TEST(ChatView, ItemTexts) {
    EXPECT_EQ(chat_item("ann", "hi there"), "ann:  hi there");
    EXPECT_EQ(chat_item("", ""), ":  ");
    EXPECT_EQ(motd_item({}), "");
    EXPECT_EQ(motd_item({"a", ""}), "a\r\n\r\n");
}

// The whole road from the server to the list: the names list adds nothing, the message of
// the day is one item, a chat line is selected.
TEST(ChatView, WithTheSimulatedServer) {
    sim::IrcServer server;
    server.start();
    ChatViewFixture f;
    IrcClient client(f.view);
    chat_setup(client, ChatServer{false, "127.0.0.1", server.port()}, "simtoken", "Lumacast");
    ASSERT_TRUE(test::pump_until(client, [&] { return f.LB.items.size() == 3; }));
    EXPECT_EQ(f.screen.status, std::vector<std::string>{"1:IRC connected"});
    // The server has echoed the JOIN, so it sends chat lines to this client.
    server.send_chat("ann", "hi there");
    ASSERT_TRUE(test::pump_until(client, [&] { return f.LB.items.size() == 4; }));
    EXPECT_EQ(f.LB.items,
              (std::vector<std::string>{
                  "Connected.",
                  "glow_meter :-\r\nglow_meter :Simulated chat of the lumacast test world.\r\n",
                  "#Lumacast", "ann:  hi there"}));
    EXPECT_EQ(f.LB.selected, std::vector<std::size_t>{3});
    EXPECT_EQ(f.screen.beeps, std::vector<Sound>{Sound::Information});
}

class Counter : public IrcEvents {
public:
    void OnJoin(std::string_view channel) override {
        if (channel == "#throw")
            throw std::runtime_error("handler failed");
        seen.emplace_back(channel);
    }
    std::vector<std::string> seen;
};

TEST(IrcEventQueue, WakesOncePerBatchAndDeliversInOrder) {
    IrcEventQueue queue;
    std::atomic<int> wakes{0};
    queue.set_wake([&wakes] { ++wakes; });
    Counter counter;
    std::thread producer([&queue] {
        for (int i = 0; i < 1000; ++i)
            queue.push(IrcJoinEvent{"#" + std::to_string(i)});
    });
    producer.join();
    EXPECT_EQ(wakes.load(), 1);
    queue.dispatch(counter);
    ASSERT_EQ(counter.seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(counter.seen[std::size_t(i)], "#" + std::to_string(i));
    queue.push(IrcJoinEvent{"#next"});
    EXPECT_EQ(wakes.load(), 2);
}

// A reading thread that pushes as fast as the window handles its events must not keep the
// window's thread inside one dispatch: what arrives meanwhile waits for the next wake-up.
TEST(IrcEventQueue, EventsPushedDuringADispatchWaitForTheNextWakeUp) {
    IrcEventQueue queue;
    int wakes = 0;
    queue.set_wake([&wakes] { ++wakes; });
    // Every delivered join brings the next one, as a flood that keeps pace (up to #9).
    struct Echo : IrcEvents {
        IrcEventQueue& queue;
        std::vector<std::string> seen;
        explicit Echo(IrcEventQueue& q) : queue(q) {}
        void OnJoin(std::string_view channel) override {
            seen.emplace_back(channel);
            if (channel.size() == 2 && channel[1] < '9')
                queue.push(IrcJoinEvent{std::string{'#', char(channel[1] + 1)}});
        }
    } echo(queue);
    queue.push(IrcJoinEvent{"#0"});
    queue.push(IrcJoinEvent{"#5"});
    EXPECT_EQ(wakes, 1);
    queue.dispatch(echo);
    EXPECT_EQ(echo.seen, (std::vector<std::string>{"#0", "#5"}));
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(wakes, 2);
    queue.dispatch(echo);
    EXPECT_EQ(echo.seen, (std::vector<std::string>{"#0", "#5", "#1", "#6"}));
    EXPECT_EQ(wakes, 3);
    while (queue.size() > 0)
        queue.dispatch(echo);
    EXPECT_EQ(echo.seen.size(), 15u); // #0..#9 and #5..#9, none lost
    queue.push(IrcJoinEvent{"#x"});
    EXPECT_EQ(wakes, 11); // one per dispatch that left events, then one for the new push
}

TEST(IrcEventQueue, AThrowingHandlerLeavesTheRestQueuedAndWakesAgain) {
    IrcEventQueue queue;
    int wakes = 0;
    queue.set_wake([&wakes] { ++wakes; });
    Counter counter;
    queue.push(IrcJoinEvent{"#a"});
    queue.push(IrcJoinEvent{"#throw"});
    queue.push(IrcJoinEvent{"#b"});
    EXPECT_THROW(queue.dispatch(counter), std::runtime_error);
    EXPECT_EQ(counter.seen, std::vector<std::string>{"#a"});
    EXPECT_EQ(wakes, 2);
    queue.dispatch(counter);
    EXPECT_EQ(counter.seen, (std::vector<std::string>{"#a", "#b"}));
    EXPECT_EQ(queue.size(), 0u);
}

} // namespace
} // namespace lc
