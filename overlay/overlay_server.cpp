#include "overlay/overlay_server.h"

#include "base/text.h"
#include "overlay/alert_sound.h"
#include "overlay/event_text.h"
#include "overlay/overlay_key.h"
#include "overlay/page_files.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lc::overlay {

namespace {

// Only this machine's broadcasting software is to reach the page; no other address, IPv6's
// loopback included, is ever bound.
constexpr const char* kHost = "127.0.0.1";
// Logins remembered against announcing one follower twice.
constexpr std::size_t kRemembered = 1000;

enum class Resource { None, Page, Style, Script, Sound, Events };

// What `path` names. The key is compared in constant time, so how long a wrong key took to
// refuse says nothing of how much of it was right.
Resource route(std::string_view path, std::string_view key) {
    if (path.empty() || path.front() != '/')
        return Resource::None;
    path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos || slash != key.size() ||
        CRYPTO_memcmp(path.data(), key.data(), key.size()) != 0)
        return Resource::None;
    const std::string_view file = path.substr(slash + 1);
    if (file.empty())
        return Resource::Page;
    if (file == "overlay.css")
        return Resource::Style;
    if (file == "overlay.js")
        return Resource::Script;
    if (file == "alert.wav")
        return Resource::Sound;
    if (file == "events")
        return Resource::Events;
    return Resource::None;
}

// httplib says only that the bind failed; a bind of our own tells why.
std::string why_not_listening(int port) {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    int error = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
    } else {
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 1) != 0)
            error = errno;
        ::close(fd);
    }
    if (error == EADDRINUSE)
        return "Overlay page off: port " + std::to_string(port) +
               " is in use by another program (choose another PORT under [OVERLAY])";
    if (error == EACCES)
        return "Overlay page off: port " + std::to_string(port) +
               " needs administrator rights (choose a PORT from 1024 up under [OVERLAY])";
    if (error != 0)
        return "Overlay page off: cannot listen on " + where + ": " + std::strerror(error);
    return "Overlay page off: cannot listen on " + where;
}

} // namespace

OverlayServer::OverlayServer(ServerOptions options)
    : options_(std::move(options)), hub_(options_.max_streams, options_.max_pending) {}

OverlayServer::~OverlayServer() {
    stop();
}

Status OverlayServer::start() {
    if (server_)
        return {};
    if (!is_key(options_.key))
        return Status::failed("Overlay page off: its key is not valid");
    if (options_.port < 0 || options_.port > 65535)
        return Status::failed("Overlay page off: " + std::to_string(options_.port) +
                              " is no port (1 to 65535)");

    auto server = std::make_unique<httplib::Server>();
    // Each open stream holds a thread for as long as it lives; the rest serve the page's files.
    server->new_task_queue = [threads = options_.max_streams + 4] {
        return new httplib::ThreadPool(threads);
    };
    // SO_REUSEADDR alone: a restarted Lumacast binds again at once, while a second program
    // cannot share the port as httplib's default SO_REUSEPORT would let it.
    server->set_socket_options([](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A connection left idle holds a thread, and the stop waits for it.
    server->set_keep_alive_timeout(1);
    server->set_tcp_nodelay(true);
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const Resource resource =
            req.method == "GET" ? route(req.path, options_.key) : Resource::None;
        res.set_header("Cache-Control", "no-store");
        switch (resource) {
        case Resource::Page:
            res.set_content(kPageHtml.data(), kPageHtml.size(), "text/html; charset=utf-8");
            break;
        case Resource::Style:
            res.set_content(kPageCss.data(), kPageCss.size(), "text/css; charset=utf-8");
            break;
        case Resource::Script:
            res.set_content(kPageScript.data(), kPageScript.size(),
                            "text/javascript; charset=utf-8");
            break;
        case Resource::Sound: {
            static const std::string wav = alert_wav();
            res.set_content(wav, "audio/wav");
            break;
        }
        case Resource::Events: {
            std::shared_ptr<EventStream> stream;
            {
                // Under the state's lock: a change made meanwhile is either in the first
                // state or published to this stream, never lost between them.
                std::lock_guard lock(mutex_);
                stream = hub_.open(greeting_text(), state_text(count_, latest_));
            }
            res.set_chunked_content_provider(
                "text/event-stream",
                [stream, idle = options_.ping_every](std::size_t, httplib::DataSink& sink) {
                    const std::optional<std::string> text = stream->next(idle);
                    if (!text) {
                        sink.done();
                        return true;
                    }
                    return sink.write(text->data(), text->size());
                });
            break;
        }
        case Resource::None:
            res.status = 404;
            res.set_content("Not found\n", "text/plain; charset=utf-8");
            break;
        }
        return httplib::Server::HandlerResponse::Handled;
    });

    int port = options_.port;
    const bool bound = port == 0 ? (port = server->bind_to_any_port(kHost)) > 0
                                 : server->bind_to_port(kHost, port);
    if (!bound)
        return Status::failed(why_not_listening(options_.port));
    hub_.reopen();
    server_ = std::move(server);
    port_ = port;
    serving_done_ = false;
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        serving_done_ = true;
    });
    return {};
}

void OverlayServer::stop() {
    if (!server_)
        return;
    hub_.close_all();
    // The accepting loop marks the server running as its first step; a stop before that
    // would be missed and the join would wait for ever.
    while (!server_->is_running() && !serving_done_)
        std::this_thread::yield();
    server_->stop();
    thread_.join();
    server_.reset();
}

std::string OverlayServer::url() const {
    if (port_ == 0)
        return {};
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + options_.key + "/";
}

bool OverlayServer::remember(std::string_view login) {
    if (login.empty())
        return true;
    std::string folded = ascii_fold(login);
    if (!announced_.insert(folded).second)
        return false;
    announced_order_.push_back(std::move(folded));
    if (announced_order_.size() > kRemembered) {
        announced_.erase(announced_order_.front());
        announced_order_.pop_front();
    }
    return true;
}

void OverlayServer::publish_state() {
    hub_.publish_state(state_text(count_, latest_));
}

void OverlayServer::announce_follow(std::string_view login, std::string_view display_name) {
    std::lock_guard lock(mutex_);
    if (!remember(login))
        return;
    hub_.publish(follow_text(login, display_name), 1);
    latest_ = display_name.empty() ? login : display_name;
    publish_state();
}

void OverlayServer::announce_wave(std::int64_t count) {
    if (count <= 0)
        return;
    std::lock_guard lock(mutex_);
    hub_.publish(wave_text(count), count);
}

void OverlayServer::announce_new_followers(const std::vector<NewFollower>& followers) {
    std::lock_guard lock(mutex_);
    std::vector<const NewFollower*> fresh;
    for (const NewFollower& f : followers)
        if (remember(f.login))
            fresh.push_back(&f);
    if (fresh.empty())
        return;
    if (fresh.size() >= kWaveFrom) {
        hub_.publish(wave_text(std::int64_t(fresh.size())), std::int64_t(fresh.size()));
    } else {
        // The list is newest first; the alerts come in the order of the follows.
        for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
            hub_.publish(follow_text((*it)->login, (*it)->display_name), 1);
    }
    const NewFollower& newest = *fresh.front();
    latest_ = newest.display_name.empty() ? newest.login : newest.display_name;
    publish_state();
}

void OverlayServer::set_follower_count(std::int64_t count) {
    std::lock_guard lock(mutex_);
    if (count_ == count)
        return;
    count_ = count;
    publish_state();
}

void OverlayServer::set_latest_follower(std::string_view display_name) {
    std::lock_guard lock(mutex_);
    if (latest_ == display_name)
        return;
    latest_ = display_name;
    publish_state();
}

} // namespace lc::overlay
