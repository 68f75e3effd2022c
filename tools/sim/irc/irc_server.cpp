/*
 * Plays an IRC chat server whose asio loop runs on one background thread. start() binds the
 * listener, with TLS when certificate files are set, and each accepted connection becomes a
 * Session that is sent chat lines, timed chatter or the configured fault. Sessions, timer and line
 * ids belong to the loop, so the public methods that send or close post their work to it. Received
 * lines, the byte count and the connection count are read under one mutex, and the wait methods
 * sleep on a condition variable with it. stop() closes everything on the loop, then joins the
 * thread.
 */
#include "tools/sim/irc/irc_server_impl.h"

namespace lc::sim {

namespace {

// Taken in turn by schedule_chat(). Some hold multi-byte characters, so a line can have more bytes
// than characters.
const char* const chat_texts[] = {
    "hello chat", "what game is this?", "grüße aus Köln 👋", "LUL",
    "nice play!", "¿qué tal?",          "これはテストです", "gg",
};

} // namespace

// Skips a leading tag block and a sender prefix, then takes the verb and its parameters: "@a=b
// :nick PRIVMSG #room :hi  all" gives the verb PRIVMSG and the parameters "#room" and "hi  all". A
// blank line gives an empty verb and no parameters.
Command split_command(std::string_view line) {
    Command cmd;
    auto next = [&line]() {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            line = {};
            return std::string_view();
        }
        line.remove_prefix(start);
        // For the last atom find() returns npos, which min() turns into the end of the line.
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
        // A colon makes the rest of the line one parameter, spaces included; a lone ":" adds an
        // empty one.
        if (line[start] == ':') {
            cmd.params.emplace_back(line.substr(start + 1));
            break;
        }
        cmd.params.emplace_back(next());
    }
    return cmd;
}

// One accept is pending at a time, and its handler starts the next. The captured shared pointer
// keeps the Impl alive until the handler has run.
void IrcServer::Impl::accept() {
    acceptor.async_accept([self = shared_from_this()](const std::error_code& ec, tcp::socket s) {
        if (ec || self->stopping)
            return; // the listener was closed
        auto session = std::make_shared<Session>(self, std::move(s));
        // The list holds weak pointers only, so entries of ended sessions are dropped here, or it
        // would grow with each reconnect.
        std::erase_if(self->sessions, [](const std::weak_ptr<Session>& w) { return w.expired(); });
        self->sessions.push_back(session);
        session->start();
        self->accept();
    });
}

// The lock keeps a session alive while `f` uses it. `f` must not add to or erase from `sessions`,
// which is being iterated.
template <class F> void IrcServer::Impl::each_session(F f) {
    for (auto& weak : sessions) {
        if (auto session = weak.lock())
            f(*session);
    }
}

// Builds one PRIVMSG line without its CR LF. `filler` lengthens the line: inside the client-nonce
// tag when tags are wanted, else in front of the text. Each tagged line uses up an id, so the same
// message sent to two tagged sessions carries two different ids.
std::string IrcServer::Impl::chat_line(const std::string& nick, const std::string& text,
                                       const std::string& channel, bool tags,
                                       const std::string& filler) {
    std::string line;
    if (tags) {
        // The large bases below keep the width fixed: id 5 gives 100000000005, the twelve digits
        // that end a UUID, and user-id 10000005. line_of_size() relies on this.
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

// Sends one line per period to the joined sessions and arms the one-shot timer again from its own
// handler. Without chatters it returns early, which also keeps the modulo below from dividing by
// zero.
void IrcServer::Impl::schedule_chat() {
    if (options.chat_lines_per_second <= 0 || options.chatters.empty())
        return;
    // A rate of 4 lines per second gives 0.25 s, cast to the clock's own ticks.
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

// Measures a line without filler and pads the difference: for 600 bytes and a base of 400, the
// filler is 200 x. The size leaves out the CR LF, and a request below the base size gives the base
// line.
std::string IrcServer::Impl::line_of_size(std::size_t bytes, const std::string& channel,
                                          bool tags) {
    std::string base = chat_line("longline", "end", channel, tags, "");
    std::string filler(bytes > base.size() ? bytes - base.size() : 0, 'x');
    return chat_line("longline", "end", channel, tags, filler);
}

// Acts out options.fault on one session. The lines are addressed to s.channel(), so the session
// needs its channel by then.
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
            // Checked after the append, so a batch may pass 65536 bytes by part of a line but
            // never splits one.
            if (batch.size() >= 65536) {
                s.send(std::move(batch));
                // A moved-from string has no promised content; clear() makes it empty for the next
                // batch.
                batch.clear();
            }
        }
        if (!batch.empty())
            s.send(std::move(batch));
        return;
    }
    case ChatFault::Kind::LongLine:
        s.send(line_of_size(fault.value, s.channel(), s.wants_tags()));
        // An ordinary line follows, so its arrival shows that the client found the end of the long
        // one.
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
        // The line number lives outside the closure, so counting goes on from one batch to the
        // next, even if the closure is copied.
        auto next = std::make_shared<std::size_t>(0);
        // A weak pointer, so that a session's endless producer does not keep the Impl alive.
        std::weak_ptr<Impl> weak = shared_from_this();
        const std::string channel = s.channel();
        const bool tags = s.wants_tags();
        s.send_endless([weak, next, channel, tags, chatter] {
            std::string batch;
            auto self = weak.lock();
            // `chatter` holds a plain pointer to the Impl and may be called only while `self` is
            // locked. Once the Impl is gone, the batch stays empty.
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
        // Reading stops before the PINGs start, so the client's answers to them are left unread.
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

// Does nothing when already running, and throws std::runtime_error when the certificate or the
// listener fails. All setup comes before the thread starts, so it needs no posting.
void IrcServer::start() {
    Impl& s = *impl_;
    if (s.running)
        return;
    const IrcServerOptions& o = s.options;
    // One of the two names is enough to ask for TLS; if the other is missing, loading fails
    // instead of the server falling back to plain text.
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
    // Each step runs only if those before it succeeded, so the message reports the first error.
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
    // With port 0 the system picks a free one, so the real number is read back for port().
    s.bound_port = s.acceptor.local_endpoint().port();
    // Keeps io.run() from returning while nothing is pending, until stop() resets it.
    s.work.emplace(s.io.get_executor());
    s.accept();
    s.schedule_chat();
    s.running = true;
    // A promise can be fulfilled only once, so each run gets a new one. It gives stop() a wait
    // with a time limit, which join() lacks.
    s.ran_out = std::promise<void>();
    s.thread = std::thread([impl = impl_] {
        pthread_setname_np(pthread_self(), "lc-sim-irc");
        impl->io.run();
        impl->ran_out.set_value();
    });
}

// Must not be called from the loop's own thread, which would then wait for itself and join itself.
void IrcServer::stop() {
    Impl& s = *impl_;
    if (!s.running)
        return;
    asio::post(s.io, [impl = impl_] {
        std::error_code ignored;
        // Set first: a timer or accept handler already queued with success is not undone by the
        // cancel or close, and would otherwise carry on.
        impl->stopping = true;
        impl->acceptor.close(ignored);
        impl->chat_timer.cancel();
        impl->each_session([](Session& session) { session.close(); });
        impl->held.clear();
        impl->work.reset();
    });
    // The closes end every session's reads and writes, and the loop runs out. Should one
    // operation still wait on a peer that went silent (seen about once in fifty runs on a
    // loaded machine), the loop is stopped rather than waited for without end.
    if (s.ran_out.get_future().wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        s.io.stop();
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

// `done` runs with the mutex held, so it must not call received() or another method that locks it.
// Returns at once when `done` already holds, and false if it still does not at the timeout.
bool IrcServer::wait_received(const std::function<bool(const std::vector<std::string>&)>& done,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return done(impl_->received); });
}

// Matches a whole line exactly. Lines that came earlier count too, so call clear_received() before
// the action whose line is awaited.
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

// Waits for exactly `count`, not at least; a count that is passed only briefly can be missed.
bool IrcServer::wait_connections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->open_connections == count; });
}

// Returns before anything is sent. Unlike the chat methods below, it also reaches sessions that
// have not joined.
void IrcServer::send_raw(std::string line) {
    asio::post(impl_->io, [impl = impl_, line = std::move(line)] {
        impl->each_session([&](Session& s) { s.send(line); });
    });
}

void IrcServer::send_chat(const std::string& nick, const std::string& text) {
    // Copies of both strings go along, as the caller's may be gone when the loop gets to them.
    asio::post(impl_->io, [impl = impl_, nick, text] {
        impl->each_session([&](Session& s) {
            if (s.joined())
                s.send(impl->chat_line(nick, text, s.channel(), s.wants_tags(), ""));
        });
    });
}

// All lines are made in one handler, so no other work of the loop runs until the last is handed
// over.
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
            // Built per session, because channel name and tags change how much filler is needed.
            if (s.joined())
                s.send(impl->line_of_size(bytes, s.channel(), s.wants_tags()));
        });
    });
}

void IrcServer::drop_connections() {
    asio::post(impl_->io, [impl = impl_] { impl->each_session([](Session& s) { s.close(); }); });
}

} // namespace lc::sim
