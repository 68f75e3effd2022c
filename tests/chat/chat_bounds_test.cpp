// The chat client against hostile servers: one that never completes the TLS handshake, one
// whose message of the day never ends, one that floods PINGs and reads nothing, one that
// sends chat lines without pause to an owner that takes none. Each costs a bounded time or a
// bounded amount of memory (measured as this process's resident size) and a clear status.
#include "chat/chat_handlers.h"
#include "chat/chat_setup.h"
#include "chat/irc_receive.h"
#include "support/irc_events_recorder.h"
#include "support/temp_dir.h"
#include "tools/sim/irc/irc_server.h"
#include "tools/sim/irc/sim_certs.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace lc {
namespace {

using namespace std::chrono_literals;
using sim::ChatFault;
using test::EventRecorder;
using test::pump_until;

constexpr std::size_t kMiB = 1u << 20;
// The most a hostile server may cost this process, as the issue sets it.
constexpr std::size_t kMemoryBound = 300 * kMiB;

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Waits until the server has sent `bytes`, noting this process's largest resident size on
// the way (memory that grows with what was received keeps growing: samples catch it).
struct MemoryWatch {
    std::size_t peak = resident_bytes();

    bool wait_sent(const sim::IrcServer& server, std::uint64_t bytes) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        std::uint64_t step = server.bytes_sent();
        while (std::chrono::steady_clock::now() < deadline) {
            step += 4 * kMiB;
            const bool done = server.wait_bytes_sent(std::min<std::uint64_t>(step, bytes), 1s);
            peak = std::max(peak, resident_bytes());
            if (done && server.bytes_sent() >= bytes)
                return true;
            step = server.bytes_sent();
        }
        return false;
    }
};

sim::IrcServerOptions with_fault(ChatFault::Kind kind, long times = -1) {
    sim::IrcServerOptions o;
    o.fault.kind = kind;
    o.fault.times = times;
    return o;
}

ChatServer plain(const sim::IrcServer& server) {
    return ChatServer{false, "127.0.0.1", server.port()};
}

// A server that accepts the connection and never starts TLS: the set-up returns at once, and
// the attempt ends at its time limit with a status, then the next attempt is announced.
TEST(ChatBounds, SilentTlsServerCostsTheTimeLimitAndNoMore) {
    test::TempDir dir;
    const sim::CertFiles certs = sim::make_certificates(dir.path().string());
    sim::IrcServerOptions o = with_fault(ChatFault::Kind::Silent);
    o.cert_file = certs.server;
    o.key_file = certs.server_key;
    sim::IrcServer server(o);
    server.start();

    EventRecorder events;
    IrcClient client(events);
    client.set_ca_file(certs.ca);
    client.set_connect_timeout(300ms);
    chat_setup(client, parse_chat_server("ircs://localhost:" + std::to_string(server.port())),
               "simtoken", "c");
    EXPECT_TRUE(events.log.empty()); // nothing waited for the server
    ASSERT_TRUE(pump_until(client, [&] { return events.statuses().size() >= 2; }));
    EXPECT_EQ(events.statuses(),
              (std::vector<std::string>{
                  "IRC: TLS connection to localhost:" + std::to_string(server.port()) +
                      " failed: the handshake did not end within 300 ms",
                  "Reconnecting in 1 s..."}));
    EXPECT_FALSE(events.has("connected"));
    EXPECT_TRUE(server.received().empty()); // the token never left
}

// A message of the day without end, to an owner that takes nothing meanwhile: memory stays
// bounded while 400 MB arrive, and the connection stays usable.
TEST(ChatBounds, EndlessMessageOfTheDayIsBounded) {
    sim::IrcServer server(with_fault(ChatFault::Kind::EndlessMotd));
    server.start();
    EventRecorder events;
    IrcClient client(events);
    chat_setup(client, plain(server), "simtoken", "c");
    MemoryWatch memory;
    ASSERT_TRUE(memory.wait_sent(server, 400 * kMiB));
    EXPECT_LT(memory.peak, kMemoryBound) << memory.peak / kMiB << " MiB";
    EXPECT_LE(client.queue().server_bytes(), IrcQueueLimits{}.bytes);
    client.dispatch_events();
    EXPECT_TRUE(client.is_open());
    EXPECT_EQ(events.motds.size(), 0u); // it never ended
}

// The message of the day that does end keeps its first lines and says how many followed.
TEST(ChatBounds, MessageOfTheDayKeepsItsFirstLines) {
    IrcEventQueue queue;
    IrcReceiver receiver(queue, false);
    receiver.receive(":s 375 me :- start");
    for (int i = 0; i < 5000; ++i)
        receiver.receive(":s 372 me :line " + std::to_string(i));
    receiver.receive(":s 376 me :end");
    EventRecorder events;
    queue.dispatch(events);
    ASSERT_EQ(events.motds.size(), 1u);
    const auto& lines = events.motds[0];
    ASSERT_EQ(lines.size(), irc_max_motd_lines + 1);
    EXPECT_EQ(lines.front(), "me :- start");
    EXPECT_EQ(lines[irc_max_motd_lines - 1], "me :line 98");
    EXPECT_EQ(lines.back(), "(4901 more lines not shown)");
}

// PINGs without end to a client whose server reads none of the PONGs: the lines waiting to
// be written are capped, the connection is closed with a message, and the chat comes back
// (the server misbehaves towards the first connection only).
TEST(ChatBounds, PingFloodToAServerThatReadsNothingIsCutOff) {
    sim::IrcServer server(with_fault(ChatFault::Kind::PingFlood, 1));
    server.start();
    EventRecorder events;
    IrcClient client(events);
    client.set_raw_events(false);
    ReconnectPolicy quick;
    quick.first = 10ms;
    client.set_reconnect_policy(quick);
    MemoryWatch memory;
    chat_setup(client, plain(server), "simtoken", "c");
    ASSERT_TRUE(pump_until(
        client, [&] { return events.count_prefix("connected") == 2 && events.has("names"); }, 120s))
        << ::testing::PrintToString(events.statuses());
    memory.peak = std::max(memory.peak, resident_bytes());
    EXPECT_LT(memory.peak, kMemoryBound) << memory.peak / kMiB << " MiB";
    const auto statuses = events.statuses();
    ASSERT_EQ(statuses.size(), 4u) << ::testing::PrintToString(statuses);
    EXPECT_EQ(statuses[0], "Connected.");
    EXPECT_TRUE(statuses[1].starts_with("IRC: the chat server takes nothing of what is sent ("))
        << statuses[1];
    EXPECT_TRUE(statuses[1].ends_with(" bytes waiting): the connection is closed")) << statuses[1];
    EXPECT_EQ(statuses[2], "Reconnecting in 1 s...");
    EXPECT_EQ(statuses[3], "Connected.");
}

// Chat lines without pause while the owner takes nothing (a window that is busy): the queue
// keeps within its limits and memory stays bounded; once the owner takes the events, the
// list shows how many lines were skipped, then the newest lines, and no more than it keeps.
TEST(ChatBounds, MessageFloodToABusyOwnerIsBoundedAndTheGapIsSaid) {
    sim::IrcServer server(with_fault(ChatFault::Kind::Storm));
    server.start();
    struct List : ChatList {
        std::vector<std::string> items;
        std::size_t add_item(std::string_view text) override {
            items.emplace_back(text);
            return items.size() - 1;
        }
        void select_item(std::size_t) override {}
        void remove_first_items(std::size_t count) override {
            items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count));
        }
    } LB;
    struct NoScreen : Screen {
        void set_view_text(std::string_view) override {}
        void set_view_colour(ViewColour) override {}
        void set_status(int, std::string_view) override {}
        void set_follower_label(std::string_view) override {}
        void set_viewer_label(std::string_view) override {}
        void show_error(std::string_view) override {}
        void pump_messages() override {}
        void set_timer_running(bool) override {}
        void beep(Sound) override {}
    } screen;
    ChatView view(LB, screen, [] { return true; });
    view.set_max_lines(100000); // all that one dispatch shows stays to be looked at
    IrcClient client(view);
    chat_setup(client, plain(server), "simtoken", "c");
    MemoryWatch memory;
    ASSERT_TRUE(memory.wait_sent(server, 100 * kMiB));
    EXPECT_LT(memory.peak, kMemoryBound) << memory.peak / kMiB << " MiB";
    // The limits count the server's events; the client's own ("Connected.") come on top.
    EXPECT_LE(client.queue().size(), IrcQueueLimits{}.events + 2);
    EXPECT_LE(client.queue().server_bytes(), IrcQueueLimits{}.bytes);

    for (int i = 0; i < 8; ++i) // a window's loop: a batch of events per turn
        client.dispatch_events();
    // The client's own status stays; the server's welcome went long ago: next is the gap,
    // then lines in order, each later gap (the flood goes on while they are shown) said
    // where it is.
    ASSERT_GT(LB.items.size(), 1000u);
    EXPECT_EQ(LB.items[0], "Connected.");
    ASSERT_TRUE(LB.items[1].ends_with(" lines skipped")) << LB.items[1];
    EXPECT_GT(std::stoul(LB.items[1]), 500000u) << LB.items[1];
    // A gap may be said twice in a row (dropped lines before an event that shows nothing).
    std::optional<std::size_t> expected;
    std::size_t skipped = 0;
    for (std::size_t i = 2; i < LB.items.size(); ++i) {
        const std::string& item = LB.items[i];
        if (item.ends_with(" lines skipped") || item.ends_with(" line skipped")) {
            skipped += std::stoul(item);
            continue;
        }
        const std::size_t number = std::stoul(item.substr(item.rfind(' ') + 1));
        if (expected) {
            ASSERT_EQ(number, *expected + skipped) << item << " (line " << i << ")";
        }
        expected = number + 1;
        skipped = 0;
    }
    EXPECT_TRUE(client.is_open());
}

} // namespace
} // namespace lc
