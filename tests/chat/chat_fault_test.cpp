// The chat as the main window shows it (ChatView over the IRC client) against lumacast-sim's
// chat faults: a server that drops the connection, a flood of 100,000 lines, and a line of
// 100 KB.
#include "api/recording_screen.h"
#include "chat/chat_handlers.h"
#include "chat/chat_setup.h"
#include "support/irc_events_recorder.h"
#include "support/sim_process.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace lc {
namespace {

using namespace std::chrono_literals;
using test::pump_until;
using test::SimProcess;

class CountingList : public ChatList {
public:
    std::size_t add_item(std::string_view text) override {
        items.emplace_back(text);
        ++added;
        if (on_add)
            on_add(items.back());
        return items.size() - 1;
    }
    void select_item(std::size_t index) override { selected = index; }
    void remove_first_items(std::size_t count) override {
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count));
    }
    std::vector<std::string> items;
    std::size_t added = 0; // every item ever added, removed ones included
    std::size_t selected = 0;
    std::function<void(const std::string&)> on_add;
};

// The items before the first chat line: the connection, the message of the day, the channel.
const std::vector<std::string> kWelcomeItems = {
    "Connected.", "glow_meter :-\r\nglow_meter :Simulated chat of the lumacast test world.\r\n",
    "#vardo"};

// The main window's chat handlers on a client of the simulator's chat server with `fault`.
struct ChatFixture {
    explicit ChatFixture(const std::string& fault, bool tls = false)
        : sim({"--chat-rate", "0", "--chat-fault", fault, tls ? "--ircs-port" : "--irc-port",
               "auto"}) {
        client.set_ca_file(sim.ca_file());
    }
    void join() {
        const std::string port = std::to_string(sim.value(tls() ? "ircs" : "irc"));
        chat_setup(client,
                   parse_chat_server((tls() ? "ircs://localhost:" : "irc://127.0.0.1:") + port),
                   "simtoken", "vardo");
    }
    bool tls() const { return sim.value("ircs") > 0; }
    // The chat items (without the welcome items and the end of a connection).
    std::vector<std::string> chat_items() const {
        std::vector<std::string> out;
        for (const auto& item : LB.items)
            if (std::find(kWelcomeItems.begin(), kWelcomeItems.end(), item) ==
                    kWelcomeItems.end() &&
                item != connection_lost_text)
                out.push_back(item);
        return out;
    }

    SimProcess sim;
    CountingList LB;
    test::RecordingScreen screen;
    ChatView view{LB, screen, [] {
                      return false;
                  }};
    IrcClient client{view};
    // As the program has it: nobody listens to the raw lines.
    bool raw_off = [this] {
        client.set_raw_events(false);
        return true;
    }();
};

// The server sends five lines and closes the connection (the first connection only), over
// plain IRC and over TLS: the end is said once, and the chat comes back by itself.
class ChatDropTest : public ::testing::TestWithParam<bool> {};

TEST_P(ChatDropTest, ChatComesBackByItselfAfterTheServerClosed) {
    ChatFixture f("drop-after=5*1", GetParam());
    f.join();
    ASSERT_TRUE(pump_until(f.client, [&] {
        return std::count(f.LB.items.begin(), f.LB.items.end(), "#vardo") == 2;
    })) << ::testing::PrintToString(f.LB.items);
    std::vector<std::string> expected = kWelcomeItems;
    for (int i = 0; i < 5; ++i)
        expected.push_back(f.LB.items[3 + std::size_t(i)]);
    for (const std::string& item :
         {std::string(connection_lost_text), std::string("Reconnecting in 1 s...")})
        expected.push_back(item);
    expected.insert(expected.end(), kWelcomeItems.begin(), kWelcomeItems.end());
    EXPECT_EQ(f.LB.items, expected);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(f.LB.items[3 + std::size_t(i)].ends_with(":  line " + std::to_string(i)))
            << f.LB.items[3 + std::size_t(i)];
    // No dialog: the poll and the rest of the program go on as usual.
    EXPECT_TRUE(f.screen.errors.empty());
    EXPECT_TRUE(f.client.is_open());
    f.client.Disconnect("");
    ASSERT_TRUE(pump_until(f.client, [&] { return f.LB.items.back() == "Disconnected."; }));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, ChatDropTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                             return std::string(param_info.param ? "Tls" : "Plain");
                         });

// 100,000 chat lines at once, taken by a window that shows each slowly: what is shown is in
// order, a gap that the queue's bound made is said as "N lines skipped" where it was, nothing
// is lost without being counted, the newest line is shown last, and a dispatch leaves what it
// cannot take to the next, so the window's thread gets back to its other work.
TEST(ChatFault, FloodIsShownInOrderWithItsGapsSaidWithoutHoldingTheWindow) {
    constexpr std::size_t count = 100000;
    ChatFixture f("flood=" + std::to_string(count));
    const std::string last = ":  flood " + std::to_string(count - 1);
    // Every chat item as added (LB itself keeps only the newest), and the pauses of a window
    // that has other work: the reading thread goes on queueing meanwhile.
    std::vector<std::string> added;
    // The dispatch of the first flood line shown (line 0 unless a gap came first) waits until
    // the queue holds more than one dispatch may deliver, however fast or slow the reader is:
    // a dispatch that drained the queue would then hold the window for the whole flood.
    bool waited = false;
    bool outgrew_a_dispatch = false;
    f.LB.on_add = [&](const std::string& item) {
        if (std::find(kWelcomeItems.begin(), kWelcomeItems.end(), item) == kWelcomeItems.end())
            added.push_back(item);
        if (waited || item.find(":  flood ") == std::string::npos)
            return;
        waited = true;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (f.client.queue().size() <= IrcQueueLimits{}.batch &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        outgrew_a_dispatch = f.client.queue().size() > IrcQueueLimits{}.batch;
    };
    f.join();
    // The window's loop: a dispatch per wake-up, other work in between.
    bool left_after_first_flood_dispatch = false;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while ((added.empty() || !added.back().ends_with(last)) &&
           std::chrono::steady_clock::now() < deadline) {
        const bool before_flood = !waited;
        f.client.dispatch_events();
        if (before_flood && waited)
            left_after_first_flood_dispatch = f.client.queue().size() > 0;
        EXPECT_LE(f.client.queue().size(), IrcQueueLimits{}.events);
        if (f.client.queue().size() == 0)
            f.client.queue().wait(100ms);
    }
    ASSERT_FALSE(added.empty());
    ASSERT_TRUE(added.back().ends_with(last)) << added.back();
    // Shown lines and counted gaps account for every line, in order.
    std::size_t next = 0;
    std::size_t skipped = 0;
    std::size_t gaps = 0;
    for (const std::string& item : added) {
        if (item.ends_with(" lines skipped") || item.ends_with(" line skipped")) {
            skipped += std::stoul(item);
            ++gaps;
            continue;
        }
        const std::string expected = ":  flood " + std::to_string(next + skipped);
        if (!item.ends_with(expected))
            FAIL() << "after line " << next << " and " << skipped << " skipped: " << item;
        next += skipped + 1;
        skipped = 0;
    }
    EXPECT_EQ(next, count);
    EXPECT_GT(gaps, 0u) << "a window this slow cannot take 100,000 lines at once";
    // LB keeps the newest lines; the newest is selected.
    EXPECT_EQ(f.LB.items.size(), kDefaultChatLines);
    EXPECT_EQ(f.LB.selected, f.LB.items.size() - 1);
    EXPECT_TRUE(outgrew_a_dispatch);
    EXPECT_TRUE(left_after_first_flood_dispatch);
    EXPECT_TRUE(f.client.is_open());
    f.client.Disconnect("");
    ASSERT_TRUE(pump_until(f.client, [&] { return f.LB.items.back() == "Disconnected."; }));
}

// A line of 100 KB is skipped whole; the line after it is shown and the connection stays.
class ChatLongLineTest : public ::testing::TestWithParam<bool> {};

TEST_P(ChatLongLineTest, HundredKilobyteLineIsSkippedAndTheNextOneShown) {
    ChatFixture f("long-line=102400", GetParam());
    f.join();
    ASSERT_TRUE(pump_until(f.client, [&] { return !f.chat_items().empty(); }))
        << ::testing::PrintToString(f.LB.items);
    const auto chat = f.chat_items();
    ASSERT_EQ(chat.size(), 1u) << chat.front().substr(0, 100);
    EXPECT_TRUE(chat.front().ends_with(":  after long line")) << chat.front().substr(0, 100);
    EXPECT_EQ(std::vector<std::string>(f.LB.items.begin(), f.LB.items.begin() + 3), kWelcomeItems);
    EXPECT_TRUE(f.client.is_open());
    EXPECT_TRUE(f.screen.errors.empty());
    f.client.Disconnect("");
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, ChatLongLineTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                             return std::string(param_info.param ? "Tls" : "Plain");
                         });

} // namespace
} // namespace lc
