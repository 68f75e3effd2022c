// The page's server over real sockets on loopback, as the broadcasting software and any other
// program of the machine reach it.
#include "overlay/overlay_key.h"
#include "overlay/overlay_server.h"
#include "support/socket_client.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lc::overlay {
namespace {

using namespace std::chrono_literals;
using test::request;
using test::SocketClient;

// A server on a port the system chose, with a fresh key.
class OverlayServerTest : public ::testing::Test {
protected:
    // Overwrites the key in `options` with the fixture's, so each start within a test serves the
    // same path. Requires a server that can start: a failed ASSERT here leaves only this helper,
    // and the test's body goes on. Tests read `port` after this call, never before.
    void start(ServerOptions options = {}) {
        options.key = key;
        // A second call builds the new server before the old one is destroyed, so a test that
        // wants the same port back has to stop the old server first.
        server = std::make_unique<OverlayServer>(options);
        const Status started = server->start();
        ASSERT_TRUE(started) << started.error();
        const std::string url = server->url();
        ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
        port = std::stoi(url.substr(17));
        ASSERT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/" + key + "/");
    }

    // A stream opened as the page opens it; true once the server has sent its greeting, so
    // the stream counts as open.
    bool open_stream(SocketClient& client) {
        // The chain stops at the first step that fails. Waiting for the state event's head as well
        // means the stream's first state is on its way before a test announces anything.
        return client.connect("127.0.0.1", port) == 0 &&
               client.send("GET /" + key +
                           "/events HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Accept: text/event-stream\r\n\r\n") &&
               client.read_until("retry: 3000\n\n") && client.read_until("event: state\n");
    }

    // GoogleTest builds a new fixture for each test, so no two tests share a key, while restarts
    // within one test do.
    std::string key = *make_key();
    std::unique_ptr<OverlayServer> server;
    int port = 0;
};

// A wrong key, an unknown file and a wrong method all get the same 404, so an answer does not tell
// a caller which part was wrong.
TEST_F(OverlayServerTest, OnlyTheExactKeyAndTheFilesOfThePageAnswer) {
    start();
    std::string other_key = key;
    // Differs from the real key in one character and keeps its length and alphabet, so only the
    // comparison of the key itself can reject it.
    other_key[0] = other_key[0] == 'A' ? 'B' : 'A';
    std::string upper_key = key;
    // The cast is needed because toupper is undefined for a negative char. A key without
    // lower-case letters comes out unchanged and would be answered with 200, so its row below asks
    // for "/x/" instead.
    for (char& c : upper_key)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Has the leading slash but no trailing one; the rows add what follows.
    const std::string k = "/" + key;
    struct Case {
        std::string method;
        std::string target;
        int status;
        const char* type; // Content-Type of a 200
    };
    const Case cases[] = {
        {"GET", k + "/", 200, "text/html; charset=utf-8"},
        {"GET", k + "/?show=latest", 200, "text/html; charset=utf-8"},
        {"GET", k + "/overlay.css", 200, "text/css; charset=utf-8"},
        {"GET", k + "/overlay.js", 200, "text/javascript; charset=utf-8"},
        {"GET", k + "/alert.wav", 200, "audio/wav"},
        {"GET", "/", 404, nullptr},
        {"GET", "/overlay.css", 404, nullptr},
        {"GET", "/events", 404, nullptr},
        {"GET", "/alert.wav", 404, nullptr},
        {"GET", k, 404, nullptr},                                         // no slash after it
        {"GET", "/" + key.substr(0, key.size() - 1) + "/", 404, nullptr}, // a prefix
        {"GET", "/" + key.substr(1) + "/", 404, nullptr},
        {"GET", k + "x/", 404, nullptr}, // the key and more
        {"GET", "/" + other_key + "/", 404, nullptr},
        {"GET", "/" + other_key + "/events", 404, nullptr},
        {"GET", upper_key == key ? "/x/" : "/" + upper_key + "/", 404, nullptr},
        {"GET", "//" + key + "/", 404, nullptr},
        {"GET", "/x" + k + "/", 404, nullptr},
        {"GET", "/../" + key + "/", 404, nullptr},
        {"GET", k + "//", 404, nullptr},
        {"GET", k + "/index.html", 404, nullptr},
        {"GET", k + "/overlay.css/", 404, nullptr},
        {"GET", k + "/events/x", 404, nullptr},
        {"GET", k + "/../" + key + "/overlay.css", 404, nullptr},
        {"GET", k + "/%2e%2e/", 404, nullptr},
        {"POST", k + "/", 404, nullptr},
        {"PUT", k + "/events", 404, nullptr},
        {"DELETE", k + "/", 404, nullptr},
        {"OPTIONS", k + "/", 404, nullptr},
    };
    for (const Case& c : cases) {
        const test::Answer answer = request(port, c.method, c.target);
        EXPECT_EQ(answer.status, c.status) << c.method << ' ' << c.target;
        // The rows with a null type are the 404s: their body must not mention the overlay, which
        // would give away what listens on the port.
        if (c.type)
            EXPECT_NE(answer.head.find(std::string("Content-Type: ") + c.type), std::string::npos)
                << c.target << '\n'
                << answer.head;
        else
            EXPECT_EQ(answer.body.find("overlay"), std::string::npos) << c.target;
    }
}

TEST_F(OverlayServerTest, ThePageAndItsChimeAreWholeFiles) {
    start();
    const test::Answer page = request(port, "GET", "/" + key + "/");
    EXPECT_NE(page.body.find("<link rel=\"stylesheet\" href=\"overlay.css\">"), std::string::npos);
    EXPECT_NE(page.body.find("<script src=\"overlay.js\"></script>"), std::string::npos);

    // A browser plays a WAV only when its sizes agree with the file.
    const std::string wav = request(port, "GET", "/" + key + "/alert.wav").body;
    // An ASSERT, since the reads below index up to byte 43 of the header. More than 44 bytes also
    // means that there is sound after it.
    ASSERT_GT(wav.size(), 44u);
    // Reads a little-endian number: 2C 01 00 00 is 44 + 256 = 300. Each byte passes through
    // uint8_t first, as a signed char of 0xFF would otherwise widen to a negative number and set
    // all the higher bits.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(wav[at])) |
               std::uint32_t(std::uint8_t(wav[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(wav[at + 2])) << 16 |
               std::uint32_t(std::uint8_t(wav[at + 3])) << 24;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    // The RIFF size leaves out its own 8-byte head, and the data size below leaves out the whole
    // 44-byte header: a file of 1044 bytes must say 1036 and 1000.
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32(40), wav.size() - 44);
}

TEST_F(OverlayServerTest, RequestsBeyondTheirBoundsAreRefused) {
    start();
    // Both requests carry the right key and differ from a good one in length alone, once in the
    // target and once in a header, so the refusal can only come from the bounds.
    EXPECT_EQ(request(port, "GET", "/" + key + "/" + std::string(9000, 'a')).status, 414);
    EXPECT_EQ(
        request(port, "GET", "/" + key + "/", "X-Big: " + std::string(9000, 'a') + "\r\n").status,
        400);
}

TEST_F(OverlayServerTest, ListensOnLoopback127001Only) {
    start();
    SocketClient client;
    EXPECT_EQ(client.connect("127.0.0.1", port), 0);
    // Another loopback address and IPv6's loopback are other sockets: refused. (Without IPv6
    // on the machine the connect fails as well, for another reason.)
    EXPECT_EQ(client.connect("127.0.0.2", port), ECONNREFUSED);
    // Only failure is asked for, not a certain errno, because that depends on whether the machine
    // has IPv6.
    EXPECT_NE(client.connect("::1", port), 0);
    // Every address of the machine's network interfaces.
    ifaddrs* addresses = nullptr;
    ASSERT_EQ(::getifaddrs(&addresses), 0);
    for (const ifaddrs* a = addresses; a; a = a->ifa_next) {
        // getifaddrs may list an interface without an address, and others with link-level ones
        // that are neither IPv4 nor IPv6.
        if (!a->ifa_addr ||
            (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        // The address bytes lie at different offsets in the two structures, so inet_ntop needs the
        // pointer that fits the family.
        const void* raw = a->ifa_addr->sa_family == AF_INET
                              ? static_cast<const void*>(
                                    &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
                              : static_cast<const void*>(
                                    &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr);
        ::inet_ntop(a->ifa_addr->sa_family, raw, text, sizeof text);
        if (std::string(text) == "127.0.0.1" || std::string(text).find('%') != std::string::npos ||
            std::string(text).rfind("fe80:", 0) == 0)
            continue;
        EXPECT_NE(client.connect(text, port), 0) << a->ifa_name << ' ' << text;
    }
    ::freeifaddrs(addresses);
}

TEST_F(OverlayServerTest, APortInUseIsSaidOnceAsSuch) {
    start();
    // A second copy of the program (httplib would have let it share the port).
    ServerOptions options;
    options.port = port;
    // A key of its own, valid like the first, so that the port is the only reason left to refuse
    // the start.
    options.key = *make_key();
    OverlayServer second(options);
    const Status second_started = second.start();
    ASSERT_FALSE(second_started);
    EXPECT_EQ(second_started.error(), "Overlay page off: port " + std::to_string(port) +
                                          " is in use by another program (choose another PORT "
                                          "under [OVERLAY])");
    // A server that did not start has no address to print.
    EXPECT_EQ(second.url(), "");
    // The first one is not affected.
    EXPECT_EQ(request(port, "GET", "/" + key + "/").status, 200);
}

// No fixture here, as no server is meant to come up. Each row is wrong in one respect only, so its
// message shows which check refused it.
TEST(OverlayServer, AnInvalidKeyOrPortIsNeverServed) {
    struct Case {
        int port;
        std::string key;
        const char* error;
    };
    const Case cases[] = {
        {0, "short", "Overlay page off: its key is not valid"},
        {0, "", "Overlay page off: its key is not valid"},
        {70000, *make_key(), "Overlay page off: 70000 is no port (1 to 65535)"},
        {-1, *make_key(), "Overlay page off: -1 is no port (1 to 65535)"},
    };
    for (const Case& c : cases) {
        ServerOptions options;
        options.port = c.port;
        options.key = c.key;
        OverlayServer server(options);
        const Status started = server.start();
        EXPECT_FALSE(started) << c.key;
        EXPECT_EQ(started.error(), c.error);
        EXPECT_EQ(server.url(), "");
    }
}

TEST_F(OverlayServerTest, AFollowReachesAnOpenStreamAsItsEvent) {
    start();
    // Set before the page connects: the first state a stream gets must already hold the count, not
    // wait for the next change.
    server->set_follower_count(41);
    SocketClient page;
    ASSERT_TRUE(open_stream(page));
    EXPECT_TRUE(page.read_until("event: state\ndata: {\"count\":41,\"latest\":\"\"}\n\n"))
        << page.received();
    EXPECT_NE(page.received().find("Content-Type: text/event-stream"), std::string::npos);
    // Drops what has arrived so far, so that the matches below can only come from the
    // announcement.
    page.take();

    // One follow makes two events, the alert and a new state. The state's latest is the display
    // name, not the login, and its count stays 41 because only set_follower_count changes it.
    server->announce_follow("ada_l", "Ada");
    EXPECT_TRUE(page.read_until("event: follow\ndata: {\"login\":\"ada_l\",\"name\":\"Ada\"}\n\n"))
        << page.received();
    EXPECT_TRUE(page.read_until("event: state\ndata: {\"count\":41,\"latest\":\"Ada\"}\n\n"))
        << page.received();
}

// The kinds of the events in `text`, in order, with the name or count of each.
std::vector<std::string> events_in(const std::string& text) {
    // Turns "event: wave\ndata: {"count":5}\n\n" into "wave {"count":5}"; both "event: " and
    // "\ndata: " are 7 characters, hence the offsets. Pings and chunk sizes between the events are
    // skipped. `text` must hold whole events.
    std::vector<std::string> events;
    std::size_t at = 0;
    while ((at = text.find("event: ", at)) != std::string::npos) {
        const std::size_t end = text.find("\n\n", at);
        std::string frame = text.substr(at + 7, end - at - 7);
        const std::size_t data = frame.find("\ndata: ");
        events.push_back(frame.substr(0, data) + " " + frame.substr(data + 7));
        at = end;
    }
    return events;
}

TEST_F(OverlayServerTest, ASyncsNewFollowersAreAlertsOrOneWaveAndNeverAFollowTwice) {
    start();
    SocketClient page;
    ASSERT_TRUE(open_stream(page));
    page.take();

    server->announce_follow("live_one", "Live_One"); // heard live before the sync
    // The list is newest first and the alerts come oldest first: b, c, d. LIVE_ONE is left out
    // because logins are compared without regard to case, and b, without a display name, is shown
    // by its login.
    server->announce_new_followers({{"d", "D"}, {"c", "C"}, {"LIVE_ONE", "Live_One"}, {"b", ""}});
    // Three new followers above were alerts of their own; five become one wave. Its members count
    // as announced too, so w5 stays silent in the next call.
    server->announce_new_followers({{"w5", "W5"}, {"w4", ""}, {"w3", ""}, {"w2", ""}, {"w1", ""}});
    server->announce_new_followers({{"w5", "W5"}, {"live_one", "Live_One"}}); // nothing new
    server->announce_wave(40);
    ASSERT_TRUE(page.read_until("event: wave\ndata: {\"count\":40}\n\n")) << page.received();
    // The state is one slot: how many of its changes a page sees depends on how fast it reads,
    // the last one it always sees.
    ASSERT_TRUE(page.read_until("\"latest\":\"W5\"}\n\n")) << page.received();
    std::vector<std::string> alerts;
    // States are left out because their number varies; the comparison below then checks the order
    // of the alerts and that none came twice.
    for (const std::string& e : events_in(page.received()))
        if (!e.starts_with("state "))
            alerts.push_back(e);
    const std::vector<std::string> expected = {
        "follow {\"login\":\"live_one\",\"name\":\"Live_One\"}",
        "follow {\"login\":\"b\",\"name\":\"b\"}",
        "follow {\"login\":\"c\",\"name\":\"C\"}",
        "follow {\"login\":\"d\",\"name\":\"D\"}",
        "wave {\"count\":5}",
        "wave {\"count\":40}",
    };
    EXPECT_EQ(alerts, expected);
}

TEST_F(OverlayServerTest, StreamsBeyondTheBoundEndTheOldest) {
    ServerOptions options;
    options.max_streams = 3;
    start(options);
    SocketClient pages[4];
    // open_stream returns only after the greeting, so the streams open in the order of the array
    // and pages[0] is surely the oldest when the fourth exceeds the bound of 3.
    for (SocketClient& page : pages)
        ASSERT_TRUE(open_stream(page));
    // The oldest stream's response ends (its last chunk), so its page connects again.
    EXPECT_TRUE(pages[0].read_until("\r\n0\r\n\r\n")) << pages[0].received();
    EXPECT_EQ(server->open_streams(), 3u);

    server->announce_follow("ada_l", "Ada");
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(pages[i].read_until("\"name\":\"Ada\"")) << i;
}

TEST_F(OverlayServerTest, PingsNoticeAConnectionWhosePageWentAway) {
    ServerOptions options;
    // Short, so that the server soon writes to the closed connection; with no events published,
    // only a ping makes it write.
    options.ping_every = 20ms;
    start(options);
    SocketClient page;
    ASSERT_TRUE(open_stream(page));
    EXPECT_TRUE(page.read_until(": ping\n\n"));
    EXPECT_EQ(server->open_streams(), 1u);
    page.close();
    // A write to the closed connection fails; the stream is let go.
    const auto end = std::chrono::steady_clock::now() + SocketClient::kBound;
    // Nothing signals the moment the stream is let go, so the count is polled up to a bound; the
    // check after the loop tells success from running out of time.
    while (server->open_streams() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_EQ(server->open_streams(), 0u);
}

TEST_F(OverlayServerTest, StopEndsTheStreamsAndStartServesAgain) {
    start();
    SocketClient page;
    ASSERT_TRUE(open_stream(page));
    server->stop();
    EXPECT_TRUE(page.read_to_end());
    SocketClient after;
    EXPECT_EQ(after.connect("127.0.0.1", port), ECONNREFUSED);

    // A restart of the program binds the same port at once, and the page's stream comes back.
    ServerOptions options;
    // Names the old port outright, since the default lets the system choose another. With the
    // fixture's unchanged key, the page's address is the same as before.
    options.port = port;
    start(options);
    SocketClient again;
    EXPECT_TRUE(open_stream(again));
}

TEST_F(OverlayServerTest, AStopRightAfterTheStartReturns) {
    // Stops while the server may still be coming up, repeated because the timing differs from
    // round to round. There is nothing to compare: a stop that waited forever would keep the test
    // from ending.
    for (int i = 0; i < 20; ++i) {
        start();
        server->stop();
    }
}

} // namespace
} // namespace lc::overlay
