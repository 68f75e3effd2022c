// The chat server's insides, shared by its files: the server state (IrcServer::Impl) and one
// client's connection (Session). Not for use outside tools/sim/irc/.
#pragma once

#include "base/text.h"
#include "tools/sim/irc/irc_server.h"

#include <algorithm>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace lc::sim {

using tcp = asio::ip::tcp;

// Longest line the server reads (tags and message); a longer one ends the connection.
constexpr std::size_t max_line = 8191 + 512;

// Session::handle compares the verb with upper-case literals and reads a parameter that is not
// there as empty text.
struct Command {
    std::string verb;
    std::vector<std::string> params;
};

// The server's own small reader: verb and parameters, trailing parameter without its colon.
Command split_command(std::string_view line);

class Session;

// Every Session holds this state through a shared_ptr, while `sessions` holds them only weakly, so
// neither keeps the other alive by itself. `held` is the exception: a session in it and the server
// own each other until the entry is removed.
struct IrcServer::Impl : std::enable_shared_from_this<IrcServer::Impl> {
    explicit Impl(IrcServerOptions o) : options(std::move(o)) {}

    IrcServerOptions options;
    asio::io_context io;
    std::optional<asio::ssl::context> tls_context;
    tcp::acceptor acceptor{io};
    asio::steady_timer chat_timer{io};
    // While this guard is set, io.run() does not return for lack of work, even with no connection
    // open.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    // Set when the thread's io.run() has returned: stop() waits for it within a bound.
    std::promise<void> ran_out;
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
    // Notified after each change of the three fields below, so that a waiting test can look at
    // them again.
    mutable std::condition_variable changed;
    std::vector<std::string> received;
    std::size_t open_connections = 0;
    std::uint64_t sent_bytes = 0;

    // The lock is released before the notification, so a woken waiter does not run straight into a
    // mutex still held here.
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
            // A delta of -1 becomes the largest size_t and the unsigned sum wraps: 3 open
            // connections plus that value gives 2.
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
        // With `times` 2 the counter reads 0, 1, 2 for the first three connections, so the first
        // two get the fault. A negative `times` leaves the counter alone.
        return options.fault.times < 0 || faulted_connections++ < options.fault.times;
    }
    void join_fault(Session& session);
};

// One client, from the handshake to the close, run by the handlers of the server's io_context.
// Each pending read, write, handshake or ping wait holds a shared_ptr to the session, which ends
// when the last of them has completed. It must therefore be owned by a shared_ptr before start()
// is called.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The timer takes its io_context from the member, as the parameter has been moved from by
    // then; server_ must stay declared before ping_timer_.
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
        // From here on the socket lives inside tls_ and plain_ is only a moved-from shell; code
        // that needs the socket goes through socket().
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

    // Queues one line and starts writing if nothing is in flight. Only one async_write may run at
    // a time, or the bytes of two lines could mix; the other lines wait in writes_ for
    // write_next(). After close() lines are dropped silently.
    void send(std::string line) {
        if (closed_)
            return;
        writes_.push_back(std::move(line) + "\r\n");
        // The line in flight stays in the queue until it is written, so a size of 1 means the
        // queue was idle; at 2 or more, on_written will get to the new line.
        if (writes_.size() == 1)
            write_next();
    }

    // May be called repeatedly: cancelled reads and writes complete with an error and call it
    // again, and closed_ turns those calls away, so the connection is counted off once.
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
        // With lines still queued, on_written asks for the first batch once they are out. Other
        // lines sent meanwhile, such as a PONG, go between two batches.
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

    // Reads one line, handles it and starts the next read. The n bytes end with the LF, and in_
    // may already hold more: with "PING :x\r\nNICK" n is 9, the line becomes "PING :x" and "NICK"
    // stays for the next call.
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
                // Recorded before it is handled, so a test can see a line in received() before its
                // answer has been queued.
                self->server_->record(line);
                self->handle(line);
            }
            // Tested after handle(), which may have closed the session or stopped the reading.
            if (!self->closed_ && !self->unread_)
                self->read();
        };
        // Once in_ holds max_line bytes without an LF, the read fails and on_read closes the
        // connection.
        auto buffer = asio::dynamic_buffer(in_, max_line);
        if (tls_)
            asio::async_read_until(*tls_, buffer, '\n', on_read);
        else
            asio::async_read_until(plain_, buffer, '\n', on_read);
    }

    // asio only refers to the text and does not copy it, so the front line must stay in the deque
    // until on_written pops it; push_back on a deque leaves it in place.
    void write_next() {
        auto on_written = [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
            // Counted before the error is looked at, so the bytes of a partly written line count
            // too.
            self->server_->count_sent(n);
            self->writes_.pop_front();
            if (ec) {
                self->close();
                return;
            }
            // The order matters: queued lines go first, then a requested close, and only then
            // another endless batch, which would otherwise put off the close for ever.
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

    // For numeric replies, which name the client's nick; `text` brings its own colon where it
    // needs one.
    void reply(std::string_view code, std::string_view text) {
        send(from_server() + " " + std::string(code) + " " + nick_ + " " + std::string(text));
    }

    // PASS only stores its text; NICK checks it and completes the login. The verbs above the nick_
    // test work before the login, JOIN and unknown ones only after it.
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
            // Without a PASS the connection stays open and the client may try again; a refused
            // token below closes it.
            if (pass_.empty()) {
                send(from_server() + " NOTICE * :Improperly formatted auth");
                return;
            }
            const std::string& token = server_->options.accepted_token;
            const auto& also = server_->options.also_accept;
            // The "oauth:" prefix is needed even when any token is accepted. With "oauth:abc" and
            // accepted_token "simtoken", also_accept is asked about "abc", the text after the 6
            // prefix characters. It runs on the server thread.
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
                // Once granted, tags stay on whatever later requests say. The answer acknowledges
                // the whole requested list, though only tags change anything here.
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
            // A session has one channel: a further JOIN replaces it. It is set before join_fault()
            // runs, so the session already counts as joined there.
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
            // The lines are joined by CR LF, and send() adds the last one. With the default server
            // name and nick "ann" a line has 1032 bytes, so a batch is 64 lines or 66174 bytes.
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

    // With an interval of 5 minutes the first PING goes out 5 minutes after the login, and a
    // client silent since then is closed at 10. Any PONG will do; its text is not compared.
    void schedule_ping() {
        auto interval = server_->options.ping_interval;
        if (interval.count() <= 0)
            return;
        ping_timer_.expires_after(interval);
        ping_timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            // A cancelled wait arrives with an error; closed_ covers a wait that had already
            // completed when close() cancelled the timer.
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

    // Declared first and so destroyed last: the sockets and the timer below need its io_context.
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

} // namespace lc::sim
