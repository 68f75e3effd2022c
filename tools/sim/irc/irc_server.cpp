#include "tools/sim/irc/irc_server.h"

#include "base/text.h"

#include <algorithm>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace lc::sim {

namespace {

using asio::ip::tcp;

// Longest line the server reads (tags and message); a longer one ends the connection.
constexpr std::size_t max_line = 8191 + 512;

const char* const chat_texts[] = {
    "hello chat", "what game is this?", "grüße aus Köln 👋", "LUL",
    "nice play!", "¿qué tal?",          "これはテストです", "gg",
};

struct Command {
    std::string verb;
    std::vector<std::string> params;
};

// The server's own small reader: verb and parameters, trailing parameter without its colon.
Command split_command(std::string_view line) {
    Command cmd;
    auto next = [&line]() {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            line = {};
            return std::string_view();
        }
        line.remove_prefix(start);
        std::size_t end = std::min(line.find(' '), line.size());
        std::string_view atom = line.substr(0, end);
        line.remove_prefix(end);
        return atom;
    };
    if (line.starts_with('@'))
        next();
    if (line.starts_with(':'))
        next();
    cmd.verb = std::string(next());
    for (char& c : cmd.verb)
        c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    for (;;) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        if (line[start] == ':') {
            cmd.params.emplace_back(line.substr(start + 1));
            break;
        }
        cmd.params.emplace_back(next());
    }
    return cmd;
}

} // namespace

class Session;

struct IrcServer::Impl : std::enable_shared_from_this<IrcServer::Impl> {
    explicit Impl(IrcServerOptions o) : options(std::move(o)) {}

    IrcServerOptions options;
    asio::io_context io;
    std::optional<asio::ssl::context> tls_context;
    tcp::acceptor acceptor{io};
    asio::steady_timer chat_timer{io};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::uint16_t bound_port = 0;
    bool running = false;

    // Server thread only.
    std::vector<std::weak_ptr<Session>> sessions;
    // Sessions that wait on nothing (a silent fault) and would otherwise end at once.
    std::vector<std::shared_ptr<Session>> held;
    std::size_t next_chatter = 0;
    std::size_t next_text = 0;
    std::uint64_t next_id = 1;
    long faulted_connections = 0;
    // Set by stop: a chat tick or an accept whose completion was already queued when the timer
    // was cancelled or the listener closed must not start new work, or run() never returns.
    bool stopping = false;

    // Shared with the test thread.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> received;
    std::size_t open_connections = 0;
    std::uint64_t sent_bytes = 0;

    void record(std::string line) {
        {
            std::lock_guard lock(mutex);
            received.push_back(std::move(line));
        }
        changed.notify_all();
    }
    void count_sent(std::size_t bytes) {
        {
            std::lock_guard lock(mutex);
            sent_bytes += bytes;
        }
        changed.notify_all();
    }
    void count_connection(int delta) {
        {
            std::lock_guard lock(mutex);
            open_connections += std::size_t(std::int64_t(delta));
        }
        changed.notify_all();
    }

    void accept();
    void schedule_chat();
    template <class F> void each_session(F f);
    std::string chat_line(const std::string& nick, const std::string& text,
                          const std::string& channel, bool tags, const std::string& filler);
    std::string line_of_size(std::size_t bytes, const std::string& channel, bool tags);
    // Whether the connection accepted now gets the fault (see ChatFault::times).
    bool next_connection_faulted() {
        if (options.fault.kind == ChatFault::Kind::None)
            return false;
        return options.fault.times < 0 || faulted_connections++ < options.fault.times;
    }
    void join_fault(Session& session);
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::shared_ptr<IrcServer::Impl> server, tcp::socket socket)
        : server_(std::move(server)), plain_(std::move(socket)), ping_timer_(server_->io) {}

    void start() {
        server_->count_connection(+1);
        counted_ = true;
        faulted_ = server_->next_connection_faulted();
        if (fault(ChatFault::Kind::Silent)) {
            server_->held.push_back(shared_from_this()); // until the server stops
            return;
        }
        if (!server_->tls_context) {
            read();
            return;
        }
        tls_ = std::make_unique<asio::ssl::stream<tcp::socket>>(std::move(plain_),
                                                                *server_->tls_context);
        tls_->async_handshake(asio::ssl::stream_base::server,
                              [self = shared_from_this()](const std::error_code& ec) {
                                  if (ec)
                                      self->close();
                                  else
                                      self->read();
                              });
    }

    void send(std::string line) {
        if (closed_)
            return;
        writes_.push_back(std::move(line) + "\r\n");
        if (writes_.size() == 1)
            write_next();
    }

    void close() {
        if (closed_)
            return;
        closed_ = true;
        std::error_code ignored;
        ping_timer_.cancel();
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
        if (counted_)
            server_->count_connection(-1);
    }

    // Closes once every queued line has gone out.
    void close_after_writes() {
        if (writes_.empty())
            close();
        else
            close_when_written_ = true;
    }

    // Lines made one batch at a time whenever everything queued has gone out, for ever: the
    // server writes as fast as the client reads and no faster, so its memory stays small.
    void send_endless(std::function<std::string()> batch) {
        endless_ = std::move(batch);
        if (writes_.empty())
            send(endless_());
    }
    // Reads nothing more from the client (its lines stay in the socket's buffers).
    void stop_reading() { unread_ = true; }
    bool fault(ChatFault::Kind kind) const {
        return faulted_ && server_->options.fault.kind == kind;
    }

    bool joined() const { return !channel_.empty() && !closed_; }
    const std::string& channel() const { return channel_; }
    bool wants_tags() const { return tags_ || server_->options.always_send_tags; }

private:
    tcp::socket& socket() { return tls_ ? tls_->next_layer() : plain_; }

    void read() {
        auto on_read = [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
            if (ec) {
                self->close();
                return;
            }
            std::string line = self->in_.substr(0, n - 1);
            self->in_.erase(0, n);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty()) {
                self->server_->record(line);
                self->handle(line);
            }
            if (!self->closed_ && !self->unread_)
                self->read();
        };
        auto buffer = asio::dynamic_buffer(in_, max_line);
        if (tls_)
            asio::async_read_until(*tls_, buffer, '\n', on_read);
        else
            asio::async_read_until(plain_, buffer, '\n', on_read);
    }

    void write_next() {
        auto on_written = [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
            self->server_->count_sent(n);
            self->writes_.pop_front();
            if (ec) {
                self->close();
                return;
            }
            if (!self->writes_.empty())
                self->write_next();
            else if (self->close_when_written_)
                self->close();
            else if (self->endless_)
                self->send(self->endless_());
        };
        if (tls_)
            asio::async_write(*tls_, asio::buffer(writes_.front()), on_written);
        else
            asio::async_write(plain_, asio::buffer(writes_.front()), on_written);
    }

    std::string from_server() const { return ":" + server_->options.server_name; }

    void reply(std::string_view code, std::string_view text) {
        send(from_server() + " " + std::string(code) + " " + nick_ + " " + std::string(text));
    }

    void handle(const std::string& line) {
        Command cmd = split_command(line);
        const std::string& v = cmd.verb;
        auto param = [&cmd](std::size_t i) {
            return i < cmd.params.size() ? cmd.params[i] : std::string();
        };
        if (v == "PASS") {
            pass_ = param(0);
            return;
        }
        if (v == "NICK") {
            if (pass_.empty()) {
                send(from_server() + " NOTICE * :Improperly formatted auth");
                return;
            }
            const std::string& token = server_->options.accepted_token;
            const auto& also = server_->options.also_accept;
            if (!pass_.starts_with("oauth:") ||
                (!token.empty() && pass_ != "oauth:" + token &&
                 !(also && also(std::string_view(pass_).substr(6))))) {
                send(from_server() + " NOTICE * :Login authentication failed");
                close_after_writes();
                return;
            }
            nick_ = ascii_fold(param(0));
            welcome();
            return;
        }
        if (v == "USER" || v == "QUIT" || v == "PRIVMSG" || v == "PART")
            return handle_plain(v);
        if (v == "CAP") {
            if (equals_ascii_nocase(param(0), "REQ")) {
                tags_ = tags_ || param(1).find("twitch.tv/tags") != std::string::npos;
                send(from_server() + " CAP * ACK :" + param(1));
            }
            return;
        }
        if (v == "PING") {
            send(from_server() + " PONG " + server_->options.server_name + " :" + param(0));
            return;
        }
        if (v == "PONG") {
            awaiting_pong_ = false;
            return;
        }
        if (nick_.empty())
            return; // nothing else before the login
        if (v == "JOIN") {
            channel_ = param(0);
            std::string host =
                nick_ + "!" + nick_ + "@" + nick_ + "." + server_->options.server_name;
            send(":" + host + " JOIN " + channel_);
            std::string names = ":" + nick_ + "." + server_->options.server_name;
            send(names + " 353 " + nick_ + " = " + channel_ + " :" + nick_);
            send(names + " 366 " + nick_ + " " + channel_ + " :End of /NAMES list");
            if (faulted_)
                server_->join_fault(*this);
            return;
        }
        reply("421", v + " :Unknown command");
    }

    void handle_plain(const std::string& verb) {
        if (verb == "QUIT")
            close_after_writes();
        // USER is not needed for the login; PRIVMSG and PART have no answer.
    }

    void welcome() {
        reply("001", ":Welcome, GLHF!");
        reply("002", ":Your host is " + server_->options.server_name);
        reply("003", ":This server is a simulation");
        reply("004", ":-");
        reply("375", ":-");
        if (fault(ChatFault::Kind::EndlessMotd)) {
            // Long lines (yet within the limit), so that much arrives quickly.
            const std::string line =
                from_server() + " 372 " + nick_ + " :endless " + std::string(1000, '-');
            send_endless([line] {
                std::string batch = line;
                while (batch.size() < 65536)
                    batch += "\r\n" + line;
                return batch;
            });
            return;
        }
        reply("372", ":Simulated chat of the lumacast test world.");
        reply("376", ":>");
        schedule_ping();
    }

    void schedule_ping() {
        auto interval = server_->options.ping_interval;
        if (interval.count() <= 0)
            return;
        ping_timer_.expires_after(interval);
        ping_timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (ec || self->closed_)
                return;
            if (self->awaiting_pong_) {
                self->close();
                return;
            }
            self->awaiting_pong_ = true;
            self->send("PING :" + self->server_->options.server_name);
            self->schedule_ping();
        });
    }

    std::shared_ptr<IrcServer::Impl> server_;
    tcp::socket plain_;
    std::unique_ptr<asio::ssl::stream<tcp::socket>> tls_;
    asio::steady_timer ping_timer_;
    std::string in_;
    std::deque<std::string> writes_;
    bool closed_ = false;
    bool counted_ = false;
    bool close_when_written_ = false;
    bool faulted_ = false;
    bool unread_ = false;
    std::function<std::string()> endless_;
    bool awaiting_pong_ = false;
    bool tags_ = false;
    std::string pass_;
    std::string nick_;
    std::string channel_;
};

void IrcServer::Impl::accept() {
    acceptor.async_accept([self = shared_from_this()](const std::error_code& ec, tcp::socket s) {
        if (ec || self->stopping)
            return; // the listener was closed
        auto session = std::make_shared<Session>(self, std::move(s));
        std::erase_if(self->sessions, [](const std::weak_ptr<Session>& w) { return w.expired(); });
        self->sessions.push_back(session);
        session->start();
        self->accept();
    });
}

template <class F> void IrcServer::Impl::each_session(F f) {
    for (auto& weak : sessions) {
        if (auto session = weak.lock())
            f(*session);
    }
}

std::string IrcServer::Impl::chat_line(const std::string& nick, const std::string& text,
                                       const std::string& channel, bool tags,
                                       const std::string& filler) {
    std::string line;
    if (tags) {
        std::uint64_t id = next_id++;
        const bool mod = std::find(options.moderators.begin(), options.moderators.end(), nick) !=
                         options.moderators.end();
        line = std::string("@badge-info=;badges=") + (mod ? "moderator/1" : "") +
               ";client-nonce=" + filler + ";color=#1E90FF;display-name=" + nick +
               ";emotes=;first-msg=0;flags=;id=00000000-0000-4000-8000-" +
               std::to_string(100000000000 + id) + ";mod=" + (mod ? "1" : "0") +
               ";room-id=12345;subscriber=0;tmi-sent-ts=1600000000000;turbo=0;user-id=" +
               std::to_string(10000000 + id) + ";user-type=" + (mod ? "mod" : "") + " ";
    }
    line += ":" + nick + "!" + nick + "@" + nick + "." + options.server_name + " PRIVMSG " +
            channel + " :" + (tags ? std::string() : filler) + text;
    return line;
}

void IrcServer::Impl::schedule_chat() {
    if (options.chat_lines_per_second <= 0 || options.chatters.empty())
        return;
    auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / options.chat_lines_per_second));
    chat_timer.expires_after(period);
    chat_timer.async_wait([self = shared_from_this()](const std::error_code& ec) {
        if (ec || self->stopping)
            return;
        const std::string& nick =
            self->options.chatters[self->next_chatter++ % self->options.chatters.size()];
        std::string text = chat_texts[self->next_text++ % std::size(chat_texts)];
        self->each_session([&](Session& s) {
            if (s.joined())
                s.send(self->chat_line(nick, text, s.channel(), s.wants_tags(), ""));
        });
        self->schedule_chat();
    });
}

std::string IrcServer::Impl::line_of_size(std::size_t bytes, const std::string& channel,
                                          bool tags) {
    std::string base = chat_line("longline", "end", channel, tags, "");
    std::string filler(bytes > base.size() ? bytes - base.size() : 0, 'x');
    return chat_line("longline", "end", channel, tags, filler);
}

void IrcServer::Impl::join_fault(Session& s) {
    const ChatFault& fault = options.fault;
    auto chatter = [this](std::size_t i) {
        return options.chatters.empty() ? std::string("flood")
                                        : options.chatters[i % options.chatters.size()];
    };
    switch (fault.kind) {
    case ChatFault::Kind::None:
        return;
    case ChatFault::Kind::DropAfter:
        for (std::size_t i = 0; i < fault.value; ++i)
            s.send(chat_line(chatter(i), "line " + std::to_string(i), s.channel(), s.wants_tags(),
                             ""));
        s.close_after_writes();
        return;
    case ChatFault::Kind::Flood: {
        // Lines go out in writes of about 64 KiB (send adds the last CR LF of each).
        std::string batch;
        for (std::size_t i = 0; i < fault.value; ++i) {
            if (!batch.empty())
                batch += "\r\n";
            batch += chat_line(chatter(i), "flood " + std::to_string(i), s.channel(),
                               s.wants_tags(), "");
            if (batch.size() >= 65536) {
                s.send(std::move(batch));
                batch.clear();
            }
        }
        if (!batch.empty())
            s.send(std::move(batch));
        return;
    }
    case ChatFault::Kind::LongLine:
        s.send(line_of_size(fault.value, s.channel(), s.wants_tags()));
        s.send(chat_line(chatter(0), "after long line", s.channel(), s.wants_tags(), ""));
        return;
    case ChatFault::Kind::Reconnect:
        for (std::size_t i = 0; i < fault.value; ++i)
            s.send(chat_line(chatter(i), "line " + std::to_string(i), s.channel(), s.wants_tags(),
                             ""));
        s.send(":" + options.server_name + " RECONNECT");
        s.close_after_writes();
        return;
    case ChatFault::Kind::Storm: {
        auto next = std::make_shared<std::size_t>(0);
        std::weak_ptr<Impl> weak = shared_from_this();
        const std::string channel = s.channel();
        const bool tags = s.wants_tags();
        s.send_endless([weak, next, channel, tags, chatter] {
            std::string batch;
            auto self = weak.lock();
            while (self && batch.size() < 65536) {
                if (!batch.empty())
                    batch += "\r\n";
                batch += self->chat_line(chatter(*next), "storm " + std::to_string(*next), channel,
                                         tags, "");
                ++*next;
            }
            return batch;
        });
        return;
    }
    case ChatFault::Kind::PingFlood: {
        s.stop_reading();
        const std::string ping = "PING :" + options.server_name;
        s.send_endless([ping] {
            std::string batch = ping;
            while (batch.size() < 65536)
                batch += "\r\n" + ping;
            return batch;
        });
        return;
    }
    case ChatFault::Kind::EndlessMotd:
    case ChatFault::Kind::Silent:
        return; // acted earlier
    }
}

IrcServer::IrcServer(IrcServerOptions options)
    : impl_(std::make_shared<Impl>(std::move(options))) {}

IrcServer::~IrcServer() {
    stop();
}

void IrcServer::start() {
    Impl& s = *impl_;
    if (s.running)
        return;
    const IrcServerOptions& o = s.options;
    if (!o.cert_file.empty() || !o.key_file.empty()) {
        s.tls_context.emplace(asio::ssl::context::tls_server);
        std::error_code ec;
        s.tls_context->use_certificate_chain_file(o.cert_file, ec);
        if (!ec)
            s.tls_context->use_private_key_file(o.key_file, asio::ssl::context::pem, ec);
        if (ec)
            throw std::runtime_error("chat server: cannot load certificate " + o.cert_file +
                                     " or key " + o.key_file + ": " + ec.message());
    }
    std::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address(o.address, ec), o.port);
    if (!ec)
        s.acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        s.acceptor.bind(endpoint, ec);
    if (!ec)
        s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("chat server: cannot listen on " + o.address + ":" +
                                 std::to_string(o.port) + ": " + ec.message());
    s.bound_port = s.acceptor.local_endpoint().port();
    s.work.emplace(s.io.get_executor());
    s.accept();
    s.schedule_chat();
    s.running = true;
    s.thread = std::thread([impl = impl_] {
        pthread_setname_np(pthread_self(), "lc-sim-irc");
        impl->io.run();
    });
}

void IrcServer::stop() {
    Impl& s = *impl_;
    if (!s.running)
        return;
    asio::post(s.io, [impl = impl_] {
        std::error_code ignored;
        impl->stopping = true;
        impl->acceptor.close(ignored);
        impl->chat_timer.cancel();
        impl->each_session([](Session& session) { session.close(); });
        impl->held.clear();
        impl->work.reset();
    });
    s.thread.join();
    s.running = false;
}

std::uint16_t IrcServer::port() const {
    return impl_->bound_port;
}
bool IrcServer::tls() const {
    return impl_->tls_context.has_value();
}

std::vector<std::string> IrcServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

bool IrcServer::wait_received(const std::function<bool(const std::vector<std::string>&)>& done,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return done(impl_->received); });
}

bool IrcServer::wait_for_line(std::string_view line, std::chrono::milliseconds timeout) const {
    return wait_received(
        [line](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        timeout);
}

void IrcServer::clear_received() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

std::uint64_t IrcServer::bytes_sent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sent_bytes;
}

bool IrcServer::wait_bytes_sent(std::uint64_t bytes, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->sent_bytes >= bytes; });
}

std::size_t IrcServer::connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->open_connections;
}

bool IrcServer::wait_connections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->open_connections == count; });
}

void IrcServer::send_raw(std::string line) {
    asio::post(impl_->io, [impl = impl_, line = std::move(line)] {
        impl->each_session([&](Session& s) { s.send(line); });
    });
}

void IrcServer::send_chat(const std::string& nick, const std::string& text) {
    asio::post(impl_->io, [impl = impl_, nick, text] {
        impl->each_session([&](Session& s) {
            if (s.joined())
                s.send(impl->chat_line(nick, text, s.channel(), s.wants_tags(), ""));
        });
    });
}

void IrcServer::flood(std::size_t lines) {
    asio::post(impl_->io, [impl = impl_, lines] {
        for (std::size_t i = 0; i < lines; ++i) {
            const auto& chatters = impl->options.chatters;
            std::string nick = chatters.empty() ? "flood" : chatters[i % chatters.size()];
            std::string text = "flood " + std::to_string(i);
            impl->each_session([&](Session& s) {
                if (s.joined())
                    s.send(impl->chat_line(nick, text, s.channel(), s.wants_tags(), ""));
            });
        }
    });
}

void IrcServer::send_line_of_size(std::size_t bytes) {
    asio::post(impl_->io, [impl = impl_, bytes] {
        impl->each_session([&](Session& s) {
            if (s.joined())
                s.send(impl->line_of_size(bytes, s.channel(), s.wants_tags()));
        });
    });
}

void IrcServer::drop_connections() {
    asio::post(impl_->io, [impl = impl_] { impl->each_session([](Session& s) { s.close(); }); });
}

} // namespace lc::sim
