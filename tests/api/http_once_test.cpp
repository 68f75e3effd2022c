// A request marked `once` is never sent twice. The server here answers the first request of a
// connection and keeps it open, then takes the next request on that connection and closes it
// without a byte, as a server does that used the request and lost its answer. curl sends such
// a request again on a fresh connection when the closed one was reused: a renewal token would
// go out twice and the service would end the sign-in.
#include "platform/http.h"
#include "support/sim_process.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace lc {
namespace {

using asio::ip::tcp;

// Answers "token=first" and keeps the connection; any other request is counted and its
// connection closed without a byte.
class ClosingServer {
public:
    explicit ClosingServer(const test::SimProcess& sim)
        : tls_(asio::ssl::context::tls_server),
          acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        tls_.use_certificate_chain_file(sim.cert_dir() + "/server.pem");
        tls_.use_private_key_file(sim.cert_dir() + "/server-key.pem", asio::ssl::context::pem);
        accepting_ = std::thread([this] { accept(); });
    }
    ~ClosingServer() {
        // A blocked accept() does not see its socket closed: a last connection wakes it.
        stop_ = true;
        asio::error_code ec;
        tcp::socket wake(io_);
        wake.connect(acceptor_.local_endpoint(), ec);
        accepting_.join();
        for (std::thread& t : connections_)
            t.join();
    }
    int port() const { return acceptor_.local_endpoint().port(); }
    int seen_second() const { return second_; }

private:
    void accept() {
        for (;;) {
            auto s = std::make_shared<asio::ssl::stream<tcp::socket>>(io_, tls_);
            asio::error_code ec;
            acceptor_.accept(s->lowest_layer(), ec);
            if (ec || stop_)
                return;
            connections_.emplace_back([this, s] { serve(*s); });
        }
    }
    void serve(asio::ssl::stream<tcp::socket>& s) {
        asio::error_code ec;
        s.handshake(asio::ssl::stream_base::server, ec);
        while (!ec) {
            std::string request;
            char buffer[4096];
            while (!ec && (request.find("\r\n\r\n") == std::string::npos ||
                           request.find("token=") == std::string::npos))
                request.append(buffer, s.read_some(asio::buffer(buffer), ec));
            if (ec)
                break;
            if (request.find("token=first") == std::string::npos) {
                ++second_;
                break; // used, and no answer: the connection is closed
            }
            asio::write(
                s, asio::buffer(std::string_view("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}")),
                ec);
        }
        s.lowest_layer().close(ec);
    }

    asio::io_context io_;
    asio::ssl::context tls_;
    tcp::acceptor acceptor_;
    std::thread accepting_;
    std::vector<std::thread> connections_; // the accepting thread's until it ended
    std::atomic<int> second_{0};
    std::atomic<bool> stop_{false};
};

TEST(HttpOnce, ARequestWhoseAnswerIsLostIsNotSentAgain) {
    test::SimProcess sim; // for its certificates
    ClosingServer server(sim);
    CurlClientOptions options = sim.client_options();
    options.resolve = {"localhost:" + std::to_string(server.port()) + ":127.0.0.1"};
    CurlHttpClient http(HttpCredentials{}, options);
    HttpRequest request;
    request.method = "POST";
    request.url = "https://localhost:" + std::to_string(server.port()) + "/oauth2/token";
    request.body = "token=first";
    EXPECT_EQ(http.send(request).status, 200);

    request.body = "token=second";
    request.once = true;
    EXPECT_THROW((void)http.send(request), TransportError);
    EXPECT_EQ(server.seen_second(), 1);
}

} // namespace
} // namespace lc
