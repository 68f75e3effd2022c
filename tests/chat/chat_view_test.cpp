// What the chat events show: list items, the selected item, the sound and status panel 1;
// and the queue that carries the reading thread's events to the window's thread.
#include "chat/chat_handlers.h"
#include "chat/chat_setup.h"
#include "chat/irc_receive.h"
#include "support/irc_events_recorder.h"
#include "tools/sim/irc/irc_server.h"

#include <atomic>
#include <gtest/gtest.h>
#include <optional>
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
    void remove_first_items(std::size_t count) override {
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count));
    }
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

// What a server sends can neither steer the list's layout nor reorder what it shows: control
// characters and bidirectional overrides in every text of the server are escaped; the line
// breaks between the lines of the message of the day are the list's own.
TEST(ChatView, ServerTextsAreShownNeutralised) {
    ChatViewFixture f;
    f.view.OnPrivateMessage("ev\x1B[1mil", "gg\rfake\xE2\x80\xAEtxt.exe\x07");
    f.view.OnJoin("#c\x1B]0;t\x07");
    f.view.OnMOTD({"me :\x1B[2J", "me :\xE2\x81\xA6x"});
    f.view.OnStatus("IRC: cannot find the chat server h: \x1B");
    f.view.OnLoginRefused("Login authentication failed\x1B[5m");
    EXPECT_EQ(f.LB.items, (std::vector<std::string>{
                              "ev\\x1B[1mil:  gg\\x0Dfake\\u202Etxt.exe\\x07",
                              "#c\\x1B]0;t\\x07",
                              "me :\\x1B[2J\r\nme :\\u2066x\r\n",
                              "IRC: cannot find the chat server h: \\x1B",
                              "Login authentication failed\\x1B[5m",
                              std::string(login_refused_advice),
                          }));
    EXPECT_EQ(f.screen.status.back(), "1:IRC login refused");
}

// LB keeps the newest lines: the oldest go as new ones come, and the selection follows the
// newest chat line through the removal.
TEST(ChatView, ListKeepsItsNewestLines) {
    ChatViewFixture f;
    f.view.set_max_lines(3);
    f.view.OnStatus("Connected.");
    for (int i = 0; i < 5; ++i)
        f.view.OnPrivateMessage("ann", std::to_string(i));
    EXPECT_EQ(f.LB.items, (std::vector<std::string>{"ann:  2", "ann:  3", "ann:  4"}));
    EXPECT_EQ(f.LB.selected, (std::vector<std::size_t>{1, 2, 2, 2, 2}));
    f.view.OnLinesSkipped(1);
    f.view.OnLinesSkipped(12345);
    EXPECT_EQ(f.LB.items,
              (std::vector<std::string>{"ann:  4", "1 line skipped", "12345 lines skipped"}));
    f.view.set_max_lines(0); // at least one
    f.view.OnStatus("x");
    EXPECT_EQ(f.LB.items, std::vector<std::string>{"x"});
}

TEST(ChatView, LinesSettingIsBounded) {
    struct Case {
        std::int32_t value;
        std::size_t lines;
    } cases[] = {{10000, 10000},
                 {1, 1},
                 {250, 250},
                 {0, kDefaultChatLines},
                 {-5, kDefaultChatLines},
                 {1000000, 1000000},
                 {2147483647, kMostChatLines}};
    for (const Case& c : cases)
        EXPECT_EQ(chat_lines_setting(c.value), c.lines) << c.value;
}

// A login is refused by the notices that say so, before the welcome only; other notices
// during the login (a standard server's "looking up your hostname") are none.
TEST(IrcReceiver, LoginRefusalIsTheServicesNoticeBeforeTheWelcome) {
    struct Case {
        std::vector<const char*> lines;
        std::optional<std::string> refused;
    } cases[] = {
        {{":tmi.twitch.tv NOTICE * :Login authentication failed"}, "Login authentication failed"},
        {{":tmi.twitch.tv NOTICE * :Improperly formatted auth"}, "Improperly formatted auth"},
        {{":tmi.twitch.tv NOTICE * :Login unsuccessful"}, "Login unsuccessful"},
        {{":irc.example NOTICE * :*** Looking up your hostname..."}, std::nullopt},
        {{"NOTICE"}, std::nullopt},
        {{":tmi.twitch.tv 001 me :Welcome, GLHF!",
          ":tmi.twitch.tv NOTICE #c :Login authentication failed"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        IrcEventQueue queue;
        IrcReceiver receiver(queue, false);
        for (const char* line : c.lines)
            receiver.receive(line);
        EXPECT_EQ(receiver.login_refused(), c.refused);
        EXPECT_EQ(queue.size(), 0u); // notices themselves show nothing
    }
}

// Over its limits the queue drops the oldest of the server's events, never the client's own,
// and the count of the dropped lines arrives right before the event that followed them.
TEST(IrcEventQueue, OverItsLimitsTheOldestServerEventsGoAndTheGapIsCounted) {
    IrcEventQueue queue(IrcQueueLimits{4, 1u << 20});
    test::EventRecorder events;
    queue.push(IrcStatusEvent{"Connected."});
    queue.push(IrcConnectedEvent{});
    for (int i = 0; i < 3; ++i)
        queue.push(IrcPrivateMessageEvent{"ann", std::to_string(i)});
    queue.push(IrcStatusEvent{"Connection lost."});
    queue.push(IrcRawEvent{"raw", true}); // dropped uncounted: it shows nothing
    queue.push(IrcPrivateMessageEvent{"ann", "3"});
    queue.push(IrcNamesEndEvent{});
    for (int i = 4; i < 7; ++i)
        queue.push(IrcPrivateMessageEvent{"ann", std::to_string(i)});
    EXPECT_EQ(queue.size(), 7u);
    queue.dispatch(events);
    EXPECT_EQ(events.log, (std::vector<std::string>{"status:Connected.", "connected", "skipped:3",
                                                    "status:Connection lost.", "skipped:1", "names",
                                                    "pm:ann|4", "pm:ann|5", "pm:ann|6"}));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.server_bytes(), 0u);

    // One dispatch delivers at most a batch, and wakes the consumer again for the rest.
    IrcEventQueue batched(IrcQueueLimits{.batch = 2});
    int wakes = 0;
    batched.set_wake([&wakes] { ++wakes; });
    for (int i = 0; i < 5; ++i)
        batched.push(IrcJoinEvent{"#" + std::to_string(i)});
    test::EventRecorder taken;
    batched.dispatch(taken);
    EXPECT_EQ(taken.log, (std::vector<std::string>{"join:#0", "join:#1"}));
    EXPECT_EQ(wakes, 2);
    batched.dispatch(taken);
    batched.dispatch(taken);
    EXPECT_EQ(taken.log.size(), 5u);
    EXPECT_EQ(wakes, 3);

    // The byte limit alone: long lines fill it first.
    IrcEventQueue small(IrcQueueLimits{1000, 3000});
    for (int i = 0; i < 10; ++i)
        small.push(IrcPrivateMessageEvent{"ann", std::string(1000, 'x') + std::to_string(i)});
    EXPECT_LE(small.server_bytes(), 3000u);
    test::EventRecorder few;
    small.dispatch(few);
    ASSERT_EQ(few.log.size(), 3u);
    EXPECT_EQ(few.log[0], "skipped:8");
    EXPECT_TRUE(few.log[2].ends_with("x9"));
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
    IrcEventQueue queue(IrcQueueLimits{.batch = 1000});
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
