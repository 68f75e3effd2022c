// The web request channel over real HTTPS against lumacast-sim.
#include "api/recording_screen.h"
#include "api/sim_record.h"
#include "api/v5/channel_id.h"
#include "api/web_channel.h"
#include "platform/http.h"
#include "support/connect_proxy.h"
#include "support/sim_process.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lc {
namespace {

// The header test spells these two values out again as literals, so a change here must be made
// there too. expect_no_credentials() searches messages for them, so neither may be a text that a
// harmless message could contain.
const HttpCredentials kCredentials{"test-client-id", "test-oauth-token"};

// The tests share one simulator, but GoogleTest builds a new fixture object for each test, so the
// client, screen and channel start fresh. The cookie test depends on this: its first request must
// carry no cookie.
class HttpsEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN); // as the program does: curl is told not to touch signals
        // The fault paths named here are a contract with the tests below, which request them by
        // the same names. The record goes to the file that last_request() reads.
        sim_ = new test::SimProcess(
            {"--record-requests", "requests.txt", "--fault-redirect", "/moved=301",
             "--fault-redirect", "/found=302", "--fault-redirect", "/located=200", "--fault-status",
             "/broken=500", "--fault-silent", "/silent", "--fault-drop", "/drop"});
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }

    // Call this after the request of interest and keep the result before sending another, as the
    // cookie test does with its first request.
    test::RecordedRequest last_request() const {
        return test::read_recorded_request(sim_->cert_dir() + "/requests.txt");
    }
    static void expect_no_credentials(const std::string& message) {
        EXPECT_EQ(message.find(kCredentials.client_id), std::string::npos) << message;
        EXPECT_EQ(message.find(kCredentials.access_token), std::string::npos) << message;
    }

    static test::SimProcess* sim_;
    // This initialiser dereferences sim_, which works because SetUpTestSuite() runs before the
    // first fixture object is built. The client and screen are declared before web because web is
    // constructed from them.
    CurlHttpClient http{kCredentials, sim_->client_options()};
    test::RecordingScreen screen;
    WebChannel web{http, screen, ApiHosts{sim_->host(), sim_->host()}};
    // The start value is neither an id nor the 0 of a failed lookup, so a test that finds 0
    // afterwards knows getID() wrote it.
    std::int64_t channel_id = -1;
};

test::SimProcess* HttpsEndToEnd::sim_ = nullptr;

TEST_F(HttpsEndToEnd, SendsExactlyTheFixedHeaders) {
    ASSERT_EQ(getID(web, "vardo", channel_id), 1);
    const auto request = last_request();
    EXPECT_EQ(request.line, "GET /kraken/users?login=vardo HTTP/1.1");
    auto names = request.header_names();
    // Sorting leaves the order on the wire out of the test, while comparing the whole list makes
    // an extra header fail as surely as a missing one.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Accept-Encoding", "Client-ID", "Host",
                                               "OAuth", "User-Agent"}));
    EXPECT_EQ(request.header("Accept"), "application/vnd.twitchtv.v5+json");
    EXPECT_EQ(request.header("User-Agent"), "Lumacast/" LUMACAST_VERSION);
    EXPECT_EQ(request.header("Client-ID"), "test-client-id");
    EXPECT_EQ(request.header("OAuth"), "test-oauth-token");
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    EXPECT_EQ(request.header("Host"), sim_->host());
}

TEST_F(HttpsEndToEnd, CookieSetByTheServerComesBackOnTheNextRequest) {
    ASSERT_TRUE(web.request(web.api_url("/kraken/users?login=vardo"), "x"));
    const auto first = last_request();
    EXPECT_EQ(first.header("Cookie"), "");
    ASSERT_TRUE(first.set_cookie.starts_with("unique_id="));
    // Only the pair before the first semicolon is sent back: "unique_id=abc; Path=/" would give
    // "unique_id=abc". Without a semicolon find() returns npos and substr() keeps the whole text.
    const std::string cookie = first.set_cookie.substr(0, first.set_cookie.find(';'));

    // The second request uses the other URL builder, but the fixture gives both hosts the
    // simulator's address, so the cookie from the first reply applies here too.
    ASSERT_TRUE(web.request(web.chatter_url("/group/user/vardo/chatters?api_version=5"), "x"));
    EXPECT_EQ(last_request().header("Cookie"), cookie);
}

TEST_F(HttpsEndToEnd, ErrorStatusesAndRedirectsTakeTheErrorPath) {
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        {"/moved", "HTTP/1.1 301 Moved Permanently"},
        {"/found", "HTTP/1.1 302 Found"},
        {"/located", "HTTP/1.1 200 OK"}, // a Location header makes any status but 201 a redirect
        {"/nowhere", "HTTP/1.1 404 Not Found"},
        {"/broken", "HTTP/1.1 500 Internal Server Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // One screen serves all five cases, so what the previous case left must go first.
        // Otherwise the comparison with a one-line list would fail from the second case on.
        screen.errors.clear();
        screen.status.clear();
        EXPECT_FALSE(web.request(web.api_url(c.path), "getID() ERROR"));
        EXPECT_EQ(screen.errors, std::vector<std::string>{c.line});
        // The text passed to request() as its second argument is what has to appear at index 1,
        // whichever status came back.
        EXPECT_EQ(screen.status[1], "getID() ERROR");
        EXPECT_EQ(web.response_stream(), "");
    }
}

TEST_F(HttpsEndToEnd, UntrustedCertificateIsATransportError) {
    // Built without the simulator's client options, so this client has not been told to accept the
    // simulator's certificate and the TLS handshake has to fail.
    CurlHttpClient system_store(kCredentials);
    WebChannel untrusted(system_store, screen, ApiHosts{sim_->host(), sim_->host()});
    // A try block is used in place of EXPECT_THROW because the exception's message has to be read
    // as well.
    try {
        static_cast<void>(getID(untrusted, "vardo", channel_id));
        FAIL() << "the simulator's certificate was trusted";
    } catch (const TransportError& e) {
        expect_no_credentials(e.what());
    }
    // The fixture started it at -1, so getID() must have reset it before the exception passed
    // through.
    EXPECT_EQ(channel_id, 0);
    // A transport failure reaches the caller as an exception and leaves the screen alone, unlike
    // the error statuses above, which are printed and make request() return false.
    EXPECT_TRUE(screen.errors.empty());
}

TEST_F(HttpsEndToEnd, CertificateForAnotherHostNameIsATransportError) {
    CurlClientOptions options = sim_->client_options();
    const std::string port = std::to_string(sim_->port());
    // An entry reads host:port:address. It sends the foreign name to the simulator itself, so the
    // connection succeeds and the name check is what fails. The control client below uses the same
    // mechanism with a good name, which rules out the entry as the cause.
    options.resolve = {"wrong.example:" + port + ":127.0.0.1"};
    CurlHttpClient client(kCredentials, options);
    EXPECT_THROW(client.get("https://wrong.example:" + port + "/kraken/users?login=vardo"),
                 TransportError);
    // The same address by a name in the certificate is fine.
    options.resolve = {"localhost:" + port + ":127.0.0.1"};
    CurlHttpClient control(kCredentials, options);
    EXPECT_EQ(control.get(sim_->url("/kraken/users?login=vardo")).status, 200);
}

// A user behind a proxy: https_proxy is honoured (the tunnel carries TLS end to end, so the
// certificate is still checked against the service's name), and no_proxy lets a host bypass it.
TEST_F(HttpsEndToEnd, TheEnvironmentsProxyCarriesTheRequests) {
    test::ConnectProxy proxy;
    const std::string target = "localhost:" + std::to_string(sim_->port());
    struct Case {
        const char* no_proxy;
        std::size_t tunnels;
    };
    // A null no_proxy leaves the variable unset and expects one tunnel. Naming localhost expects
    // the request to go straight to the simulator, with none.
    for (const Case c : {Case{nullptr, 1}, Case{"localhost", 0}}) {
        SCOPED_TRACE(c.no_proxy ? c.no_proxy : "no no_proxy");
        // The proxy keeps its list across both cases, so only the growth counts: the first goes
        // from 0 to 1, the second starts at 1 and stays there.
        const std::size_t before = proxy.targets().size();
        ::setenv("https_proxy", proxy.url().c_str(), 1);
        if (c.no_proxy)
            ::setenv("no_proxy", c.no_proxy, 1);
        // The client is built and used while the variables are set. They are removed before the
        // checks so that later tests in this process do not go through the proxy.
        CurlHttpClient client(kCredentials, sim_->client_options());
        const HttpReply reply = client.get(sim_->url("/kraken/users?login=vardo"));
        ::unsetenv("https_proxy");
        ::unsetenv("no_proxy");
        EXPECT_EQ(reply.status, 200);
        const auto targets = proxy.targets();
        EXPECT_EQ(targets.size() - before, c.tunnels);
        // In the bypass case the last entry would be the one left by the case before, so it is
        // looked at only when a tunnel was expected.
        if (c.tunnels == 1) {
            EXPECT_EQ(targets.back(), target);
        }
    }
}

TEST_F(HttpsEndToEnd, ServerThatNeverAnswersTimesOut) {
    CurlClientOptions options = sim_->client_options();
    // The connection and handshake succeed here and only the answer is missing, so the low speed
    // limit has to end the wait. One second keeps the test short.
    options.low_speed_time = std::chrono::seconds(1);
    CurlHttpClient client(kCredentials, options);
    EXPECT_THROW(client.get(sim_->url("/silent")), TransportError);
}

TEST_F(HttpsEndToEnd, ConnectionLostInTheBodyIsATransportError) {
    EXPECT_THROW(static_cast<void>(web.request(web.api_url("/drop"), "x")), TransportError);
    EXPECT_TRUE(screen.errors.empty());
}

TEST_F(HttpsEndToEnd, RefusedConnectionIsATransportError) {
    // Binding to port 0 lets the system pick a free port, getsockname() tells which, and closing
    // the socket frees it again, so a connection there is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // nothing listens there now
    EXPECT_THROW(http.get("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"),
                 TransportError);
}

TEST_F(HttpsEndToEnd, ChannelNameArrivesAsOneLoginValue) {
    // Pasted in unescaped, this name would become two login parameters, both "vardo", and the
    // lookup would succeed. Escaped, it is one value that matches no channel, hence the 0.
    EXPECT_EQ(getID(web, "vardo&login=vardo", channel_id), 0);
    const auto request = last_request();
    EXPECT_EQ(request.params.count("login"), 1u);
    EXPECT_EQ(request.params.find("login")->second, "vardo&login=vardo");
    EXPECT_EQ(request.params.size(), 1u);
}

TEST_F(HttpsEndToEnd, UnknownChannelHasNoId) {
    // A lookup without a match is an ordinary answer: it returns 0 and sets the id to 0, with
    // nothing on the screen.
    EXPECT_EQ(getID(web, "nosuchchannel", channel_id), 0);
    EXPECT_EQ(channel_id, 0);
    EXPECT_TRUE(screen.errors.empty());
    EXPECT_TRUE(screen.status.empty());
}

TEST_F(HttpsEndToEnd, IdFoundIsTheChannelsId) {
    // The capital letter is deliberate: the lookup must still find the channel whose stream reply
    // names it "vardo". The id is asserted because the next URL is built from it.
    ASSERT_EQ(getID(web, "Vardo", channel_id), 1);
    ASSERT_GT(channel_id, 0);
    ASSERT_TRUE(web.request(web.api_url("/kraken/streams/" + std::to_string(channel_id)), "x"));
    EXPECT_NE(web.response_stream().find("\"name\":\"vardo\""), std::string::npos);
}

TEST(HttpsEndToEndAlone, BodyOverOneHundredThousandBytesIsHeldWhole) {
    // The reply is padded with blanks, so its "_id" stands behind the first 150,000 bytes.
    test::SimProcess padded({"--fault-pad", "/kraken/users=150000"});
    CurlHttpClient http(kCredentials, padded.client_options());
    test::RecordingScreen screen;
    WebChannel web(http, screen, ApiHosts{padded.host(), padded.host()});
    std::int64_t id = 0;
    ASSERT_EQ(getID(web, "vardo", id), 1);
    EXPECT_GT(web.response_text().size(), 150000u);
    EXPECT_EQ(web.response_text(), web.response_stream());

    test::SimProcess plain; // the same seed, so the same id
    CurlHttpClient plain_http(kCredentials, plain.client_options());
    WebChannel plain_web(plain_http, screen, ApiHosts{plain.host(), plain.host()});
    std::int64_t plain_id = 0;
    ASSERT_EQ(getID(plain_web, "vardo", plain_id), 1);
    // Comparing with an unpadded reply shows that the id behind the padding was read completely,
    // not just that some number was found.
    EXPECT_EQ(id, plain_id);
}

TEST(HttpsEndToEndAlone, ServerThatNeverHandshakesTimesOut) {
    test::SimProcess silent({"--silent"});
    CurlClientOptions options = silent.client_options();
    // The peer stalls before the handshake is done, which curl counts as part of connecting, so
    // this limit applies and not the low speed one used for "/silent".
    options.connect_timeout = std::chrono::seconds(1);
    CurlHttpClient http(kCredentials, options);
    EXPECT_THROW(http.get(silent.url("/kraken/users?login=vardo")), TransportError);
}

TEST(CurlHttpClient, RefusesCredentialsThatWouldEndTheirHeaderLine) {
    try {
        // Written out as is, the token would end its own header line and "X-Evil: 1" would follow
        // as a separate header. The constructor must throw, and its message must not repeat the
        // token.
        CurlHttpClient client(HttpCredentials{"id", "secret\r\nX-Evil: 1"});
        FAIL() << "accepted a token with a line break";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    }
}

// The program's way out while a request holds its only thread: a peer that never answers
// costs no more than the time to notice the flag, and nothing is sent after it.
TEST(CurlHttpClient, CancelAbandonsTheRequestUnderWayAndRefusesLaterOnes) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

    // The client's options keep a pointer to this flag, so it is declared before the client and
    // outlives it.
    std::atomic<bool> cancel{false};
    CurlClientOptions options;
    options.connect_timeout = std::chrono::seconds(600); // only the flag can end it
    options.low_speed_time = std::chrono::seconds(600);
    options.cancel = &cancel;
    CurlHttpClient client(kCredentials, options);
    int accepted = -1;
    // accept() returns once curl has connected, so the flag is raised during the request without
    // any sleep. Nobody answers the handshake, which leaves get() waiting until it notices.
    std::thread stopper([&] {
        accepted = ::accept(listener, nullptr, nullptr); // the request is under way
        cancel = true;
    });
    try {
        client.get(url);
        ADD_FAILURE() << "a request to a peer that never answers came back";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.cause(), TransportCause::Cancelled) << e.what();
    }
    // After the join, accepted can be read without a race. The flag stays true, which is what the
    // second get() has to respect.
    stopper.join();
    try {
        client.get(url);
        ADD_FAILURE() << "a request was sent after the cancel";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.cause(), TransportCause::Cancelled) << e.what();
    }
    ::close(accepted);
    ::close(listener);
}

} // namespace
} // namespace lc
