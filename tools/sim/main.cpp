// lumacast-sim: a simulated streaming service for Lumacast's tests and demo. One HTTPS port
// answers both the web API paths and the chatter list; the chat server listens on its own
// ports. The world is deterministic per seed and moves on by one generation per start.
#include "sim_eventsub.h"
#include "sim_https.h"
#include "sim_oauth.h"
#include "sim_options.h"
#include "sim_world.h"
#include "tools/sim/irc/irc_server.h"
#include "tools/sim/irc/sim_certs.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace lc::sim;

// Used by --silent only: the signal thread sets it and the loop in run_silent polls it. The normal
// run is ended through server.stop() instead.
std::atomic<bool> g_stop{false};

// Without --generation every start moves the world on: the state file "generation" in the
// cert dir holds the generation of the last start (none: this is generation 0).
int next_generation(const std::string& cert_dir) {
    const std::filesystem::path path = std::filesystem::path(cert_dir) / "generation";
    int last = -1;
    {
        std::ifstream in(path);
        // A failed read of bad text stores 0 in `last`, so it is set back to -1; otherwise an
        // unreadable file would give generation 1 instead of 0.
        if (!(in >> last))
            last = -1;
    }
    // A file holding 4 gives generation 5, which is stored at once, before the world is built.
    const int generation = last + 1;
    const std::filesystem::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << generation << '\n';
    }
    // The inner block has closed the stream, so the complete number is on file before it replaces
    // the old one.
    std::filesystem::rename(tmp, path);
    return generation;
}

// The chat server (plain IRC on --irc-port, TLS on --ircs-port with the sim's server
// certificate): servers from lc_sim_irc, started after the world and the certificates exist
// and before the ready line, stopped when the HTTPS server has stopped. Their ports are
// reported on the ready line as irc=N and ircs=N.
struct ChatServer {
    // A null pointer and a port of 0 both mean that this listener was not asked for; print_ready
    // then leaves it out, and stop() skips it. A default ChatServer is therefore valid, and
    // run_silent passes one.
    std::unique_ptr<IrcServer> plain;
    std::unique_ptr<IrcServer> tls;
    int irc_port = 0;
    int ircs_port = 0;
    void stop() {
        if (plain)
            plain->stop();
        if (tls)
            tls->stop();
    }
};

// Everyone the chatter list shows at the start of the run takes turns in the chat.
std::vector<std::string> chat_nicks(const SimWorld& world) {
    // Generation step 0 is the start of the run. start_irc takes its moderators from the same
    // call, so they are among these nicks too.
    const ChatterGroups groups = world.chatters(0);
    std::vector<std::string> nicks;
    for (const auto* group :
         {&groups.broadcaster, &groups.vips, &groups.moderators, &groups.viewers})
        nicks.insert(nicks.end(), group->begin(), group->end());
    return nicks;
}

// Starts one listener. Null `certs` makes it plain IRC, otherwise it gets the server certificate,
// which may be the faulty one.
std::unique_ptr<IrcServer> start_irc(const SimOptions& options, const SimWorld& world, int port,
                                     const CertFiles* certs, OAuthService& oauth) {
    IrcServerOptions o;
    o.address = options.bind_address;
    // kAnyPort becomes 0, which lets the system choose a free port; the caller reads the real one
    // back with port().
    o.port = port == SimOptions::kAnyPort ? 0 : static_cast<std::uint16_t>(port);
    if (certs) {
        o.cert_file = certs->server;
        o.key_file = certs->server_key;
    }
    o.accepted_token = options.chat_token;
    // Holds `oauth` by reference, so the sign-in service must outlive the chat server. In main it
    // does, being declared earlier.
    o.also_accept = [&oauth](std::string_view token) {
        return oauth.token_ok(token);
    };
    o.chat_lines_per_second = options.chat_rate;
    o.chatters = chat_nicks(world);
    o.moderators = world.chatters(0).moderators;
    o.always_send_tags = options.chat_tags;
    o.fault = options.chat_fault;
    auto server = std::make_unique<IrcServer>(std::move(o));
    server->start(); // throws std::runtime_error when it cannot listen
    return server;
}

// An option of 0 means no listener here, unlike kAnyPort, which asks for one on a free port. An
// exception from either start goes up to main and ends the program with exit code 1.
ChatServer start_chat_server(const SimOptions& options, const SimWorld& world,
                             const CertFiles& certs, OAuthService& oauth) {
    ChatServer chat;
    if (options.irc_port) {
        chat.plain = start_irc(options, world, options.irc_port, nullptr, oauth);
        chat.irc_port = chat.plain->port();
    }
    if (options.ircs_port) {
        chat.tls = start_irc(options, world, options.ircs_port, &certs, oauth);
        chat.ircs_port = chat.tls->port();
    }
    return chat;
}

// One line once every port listens: READY with the ports for the tests (--print-ready), else
// what a person starting it by hand needs to go on.
void print_ready(const SimOptions& options, int port, const ChatServer& chat,
                 const EventSubServer* live = nullptr) {
    // The two forms have different readers: tests parse the READY line, such as "READY port=8443
    // irc=6667", while people get full addresses and the CA path. Listeners that are not running
    // are left out of both.
    if (!options.print_ready) {
        // The certificate names localhost.
        const std::string host =
            options.bind_address == "127.0.0.1" ? std::string("localhost") : options.bind_address;
        const auto at = [&host](int p) {
            return host + ":" + std::to_string(p);
        };
        std::string line =
            "lumacast-sim ready: https://" + at(port) + " (API, chatter list, sign-in)";
        if (chat.irc_port)
            line += ", chat irc://" + at(chat.irc_port);
        if (chat.ircs_port)
            line += ", chat ircs://" + at(chat.ircs_port);
        if (live && live->plain_port())
            line += ", live ws://127.0.0.1:" + std::to_string(live->plain_port()) + "/ws";
        if (live && live->tls_port())
            line += ", live wss://" + at(live->tls_port()) + "/ws";
        line += "; CA " + options.cert_dir + "/ca.pem";
        std::cout << line << std::endl;
        return;
    }
    std::string line = "READY port=" + std::to_string(port);
    if (chat.irc_port)
        line += " irc=" + std::to_string(chat.irc_port);
    if (chat.ircs_port)
        line += " ircs=" + std::to_string(chat.ircs_port);
    if (live && live->plain_port())
        line += " eventsub=" + std::to_string(live->plain_port());
    if (live && live->tls_port())
        line += " eventsubs=" + std::to_string(live->tls_port());
    // std::endl flushes, so a test waiting on a pipe sees the line at once and not when a buffer
    // fills.
    std::cout << line << std::endl;
}

// Live events: the EventSub endpoint (started when a port for it is asked for) and the
// followers who join the world, every --follow-every milliseconds and on POST /sim/follow.
class LiveEvents {
public:
    // Without an EventSub port, server_ stays null and no timer runs, but install() still works:
    // followers can join through the HTTP paths, only without events. `helix` is kept by reference
    // and must outlive this object.
    LiveEvents(const SimOptions& options, const SimWorld& world, const CertFiles& certs,
               HelixApi& helix)
        : helix_(helix) {
        if (!options.eventsub_port && !options.eventsubs_port)
            return;
        EventSubSettings s;
        s.address = options.bind_address;
        s.plain_port = options.eventsub_port;
        s.tls_port = options.eventsubs_port;
        s.cert_file = certs.server;
        s.key_file = certs.server_key;
        s.keepalive_seconds = options.eventsub_keepalive;
        s.reconnect_after = options.eventsub_reconnect_after;
        s.revoke_after = options.eventsub_revoke_after;
        s.close_after = options.eventsub_close_after;
        s.close_code = options.eventsub_close_code;
        s.mute_first = options.eventsub_mute_first;
        s.duplicate = options.eventsub_duplicate;
        const SimUser& channel = world.channel();
        server_ = std::make_unique<EventSubServer>(
            std::move(s), Broadcaster{channel.id, channel.login, channel.display_name});
        // Started before the timer thread, so the first timed follow already finds a running
        // server.
        server_->start();
        if (options.follow_every_ms > 0)
            timer_ =
                std::thread([this, every = std::chrono::milliseconds(options.follow_every_ms)] {
                    // wait_for gives false when the interval runs out, which means one more
                    // follower, and true once stopped_ is set, which ends the thread. With 500 ms
                    // the first follower joins after half a second, not at start.
                    std::unique_lock lock(mutex_);
                    while (!stopped_cv_.wait_for(lock, every, [this] { return stopped_; })) {
                        // Released during follow(), so that stop() can set its flag without
                        // waiting for the follow to finish.
                        lock.unlock();
                        follow();
                        lock.lock();
                    }
                });
    }
    // main calls stop() itself on a normal end, so this is often the second call: the timer is no
    // longer joinable then, but server_->stop() runs again and has to allow that.
    ~LiveEvents() { stop(); }

    // Adds the subscription route and the /sim controls. The handlers keep this object and `api`
    // by reference, so both must live until the HTTPS server has stopped listening.
    void install(httplib::Server& server, ApiService& api) {
        server.Post("/helix/eventsub/subscriptions", [this, &api](const httplib::Request& req,
                                                                  httplib::Response& res) {
            // A fault set up for this request is answered first, before any subscription is made.
            if (const auto fault = api.status_fault(req)) {
                res.status = fault->status;
                res.set_content(fault->body, "application/json");
                return;
            }
            // helix_ works out the HTTP answer, and the callback ties it to the event server. With
            // no event server there can be no session, so it gives the same kind of refusal as for
            // an unknown one.
            const HelixAnswer a = helix_.subscription(
                req, [this](const std::string& session, std::int64_t moderator, std::string& id) {
                    if (!server_)
                        return std::string("websocket transport session does not exist or has "
                                           "already disconnected");
                    return server_->subscribe(session, moderator, id);
                });
            res.status = a.status;
            res.set_content(a.body, "application/json");
        });
        server.Post("/sim/follow", [this](const httplib::Request&, httplib::Response& res) {
            const FollowNote note = follow();
            res.set_content("{\"user_id\":\"" + std::to_string(note.user_id) +
                                "\",\"user_login\":\"" + note.login + "\"}",
                            "application/json");
        });
        // A follow-bot wave now; live=0 keeps it from the live events (a sync finds it).
        server.Post("/sim/wave", [this](const httplib::Request& req, httplib::Response& res) {
            // The parameters are joined into the form that parse_wave_plan reads: count=50 and
            // young=10 become "50:10:2", with 2 minutes as the default. Its std::invalid_argument
            // turns into a 400.
            SimOptions::WavePlan plan;
            try {
                plan = parse_wave_plan(
                    req.get_param_value("count") + ":" + req.get_param_value("young") + ":" +
                    (req.has_param("minutes") ? req.get_param_value("minutes") : std::string("2")));
            } catch (const std::invalid_argument&) {
                res.status = 400;
                res.set_content("{\"error\":\"count 1..5000, young 0..count, minutes 1..1440\"}",
                                "application/json");
                return;
            }
            // The whole wave has joined the world before the first event goes out. live=0 skips
            // only the events; the answer still lists each login.
            const std::vector<FollowNote> notes = helix_.wave(plan);
            std::string logins;
            for (const FollowNote& note : notes) {
                if (server_ && req.get_param_value("live") != "0")
                    server_->follow(note);
                // The first login gets no comma before it, so two of them give "a","b" for the
                // JSON array.
                logins += (logins.empty() ? "\"" : ",\"") + note.login + '"';
            }
            res.set_content("{\"count\":" + std::to_string(notes.size()) + ",\"logins\":[" +
                                logins + "]}",
                            "application/json");
        });
        // Who leaves (no event: only a whole list shows it) and who leaves and comes back.
        server.Post("/sim/unfollow", [this](const httplib::Request& req, httplib::Response& res) {
            // The id is passed on as an optional, so a missing or malformed one reaches
            // lose_follower as nullopt.
            answer_note(res, helix_.lose_follower(user_id_of(req)));
        });
        server.Post("/sim/refollow", [this](const httplib::Request& req, httplib::Response& res) {
            const auto id = user_id_of(req);
            // refollow takes a plain id, so a bad one is turned into the 404 answer here.
            answer_note(res, id ? helix_.refollow(*id) : std::nullopt);
        });
    }

    // Null when no EventSub port was asked for; print_ready checks for that.
    const EventSubServer* server() const { return server_.get(); }

    void stop() {
        {
            // Setting the flag under the lock closes the gap between the timer's test and its
            // wait, where a notification would otherwise be lost and the join would last until the
            // next interval.
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        stopped_cv_.notify_all();
        // The timer ends before the server stops, so no timed follow reaches a server that is
        // already stopped.
        if (timer_.joinable())
            timer_.join();
        if (server_)
            server_->stop();
    }

private:
    // Accepts digits only, so signs, spaces and an absent parameter give nullopt. The limit of 18
    // digits keeps std::stoll from overflowing: the largest value, 999999999999999999, is below
    // the 64-bit maximum of about 9.2e18.
    static std::optional<std::int64_t> user_id_of(const httplib::Request& req) {
        const std::string text = req.get_param_value("user_id");
        if (text.empty() || text.size() > 18 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoll(text);
    }
    // Shared by unfollow and refollow: nullopt becomes a 404, and a note is echoed with its id as
    // a JSON string.
    static void answer_note(httplib::Response& res, const std::optional<FollowNote>& note) {
        if (!note) {
            res.status = 404;
            res.set_content("{\"error\":\"no such follower\"}", "application/json");
            return;
        }
        res.set_content("{\"user_id\":\"" + std::to_string(note->user_id) + "\",\"user_login\":\"" +
                            note->login + "\"}",
                        "application/json");
    }

    // Changes the world first and then sends the event, so a client that reacts by asking the API
    // can find the new follower. The timer thread and the HTTP workers both call it, without
    // holding mutex_, so the calls it makes must allow several threads.
    FollowNote follow() {
        const FollowNote note = helix_.join_follower();
        if (server_)
            server_->follow(note);
        return note;
    }

    HelixApi& helix_;
    std::unique_ptr<EventSubServer> server_;
    std::thread timer_;
    std::mutex mutex_;
    std::condition_variable stopped_cv_;
    // Guarded by mutex_; once true it is never reset, so a stopped object cannot be started again.
    bool stopped_ = false;
};

// --silent: connections are accepted and held, nothing is ever sent.
int run_silent(const SimOptions& options) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(options.port));
    // inet_pton reads numeric IPv4 only, so a name such as "localhost" ends here with the error
    // below. A failed socket call is caught here as well, because bind then refuses the
    // descriptor.
    if (::inet_pton(AF_INET, options.bind_address.c_str(), &addr.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        std::cerr << "lumacast-sim: cannot listen on " << options.bind_address << ':'
                  << options.port << '\n';
        return 1;
    }
    // With port 0 the system picks one at bind time, and the ready line needs the real number.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    print_ready(options, ntohs(addr.sin_port), ChatServer{});
    std::vector<int> held;
    while (!g_stop) {
        pollfd p{fd, POLLIN, 0};
        // The 100 ms limit is there for g_stop: without it the loop would sleep until the next
        // connection and miss the request to stop.
        if (::poll(&p, 1, 100) > 0) {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            // Kept open until the end; closing it would show the client an end of stream instead
            // of silence.
            if (client >= 0)
                held.push_back(client);
        }
    }
    for (int client : held)
        ::close(client);
    ::close(fd);
    return 0;
}

} // namespace

// Sets up the parts in order of dependence, serves until a signal arrives and takes them down
// again. Exit code 2 means bad options, 1 a failed start or another error, 0 help or a normal
// stop.
int main(int argc, char** argv) {
    SimOptions options;
    try {
        bool help = false;
        options = parse_sim_options(argc, argv, help);
        if (help) {
            std::cout << sim_usage();
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "lumacast-sim: " << e.what() << "\n(--help lists the options)\n";
        return 2;
    }

    ::signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM are taken by one thread; every other thread has them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Done before any thread is started here, because new threads inherit the mask. A thread left
    // unblocked could take the signal and end the process without the orderly stop.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        // Also makes sure that cert_dir exists, which next_generation relies on when it writes its
        // state file there.
        const CertFiles certs = ensure_certificates(options.cert_dir, options.cert_fault);
        if (options.silent) {
            // Detached, because if run_silent cannot listen, no signal comes to end the sigwait;
            // the thread then goes with the process.
            std::thread([&] {
                int sig = 0;
                sigwait(&stop_signals, &sig);
                g_stop = true;
            }).detach();
            return run_silent(options);
        }

        WorldParams params;
        params.seed = options.seed;
        params.followers = options.followers;
        params.chatters = options.chatters;
        params.channel = options.channel;
        params.fickle = options.history_days > 0;
        // An explicit generation, 0 included, leaves the state file alone, so a run can be
        // repeated without moving later starts on.
        params.generation =
            options.generation ? *options.generation : next_generation(options.cert_dir);
        const SimWorld world(params);

        std::string record_file;
        // A relative path is taken from cert_dir and not from the working directory: "log.txt"
        // with cert_dir "/tmp/sim" becomes "/tmp/sim/log.txt". Without the option the path stays
        // empty.
        if (!options.record_requests.empty()) {
            std::filesystem::path p(options.record_requests);
            record_file =
                (p.is_absolute() ? p : std::filesystem::path(options.cert_dir) / p).string();
        }

        httplib::SSLServer server(certs.server.c_str(), certs.server_key.c_str());
        if (!server.is_valid()) {
            std::cerr << "lumacast-sim: the server certificate in " << options.cert_dir
                      << " cannot be used\n";
            return 1;
        }
        // httplib keeps a worker on a connection while it stays open, so 32 bounds how many are
        // served at once. The server takes ownership of the returned pool.
        server.new_task_queue = [] {
            return new httplib::ThreadPool(32);
        };
        // The sign-in paths first: the API service takes every GET that is left.
        OAuthService oauth(options, world);
        oauth.install(server);
        ApiService service(options, world, record_file);
        // Today's API takes the tokens the sign-in service issued (while they last) besides
        // the fixed test token.
        service.set_token_check([&oauth, fixed = options.chat_token](std::string_view token) {
            return fixed.empty() || token == fixed || oauth.token_ok(token);
        });
        // Declared after `service`, whose HelixApi it uses, and therefore destroyed before it.
        LiveEvents live(options, world, certs, service.helix());
        live.install(server, service); // before the API service, whose routes take every path
        service.install(server);

        // Binding is separate from serving so that the real port is known for the ready line. Both
        // ways of failing end as -1, which the test below catches.
        int port = options.port;
        if (port == 0)
            port = server.bind_to_any_port(options.bind_address);
        else if (!server.bind_to_port(options.bind_address, port))
            port = -1;
        if (port <= 0) {
            std::cerr << "lumacast-sim: cannot listen on " << options.bind_address << ':'
                      << options.port << '\n';
            return 1;
        }
        ChatServer chat = start_chat_server(options, world, certs, oauth);
        if (options.verbose)
            std::cerr << "lumacast-sim: channel " << world.channel().login << " id "
                      << world.channel().id << ", generation " << params.generation << ", "
                      << world.follows().size() << " followers, https port " << port << '\n';
        // Printed before listen_after_bind, but the socket is already listening by then, so an
        // early client waits in the system's queue instead of being refused.
        print_ready(options, port, chat, live.server());

        // Turns SIGINT or SIGTERM into an orderly stop: server.stop() makes listen_after_bind
        // return in the main thread, which does the rest.
        std::thread([&] {
            int sig = 0;
            sigwait(&stop_signals, &sig);
            service.shutdown();
            server.stop();
        }).detach();
        server.listen_after_bind();
        // Also covers a listen call that returned without a signal. After a signal this is the
        // second call, so shutdown() has to allow repeating.
        service.shutdown();
        // Chat and live events stop only now that no HTTPS handler is running, since the handlers
        // call into `live`.
        chat.stop();
        live.stop();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "lumacast-sim: " << e.what() << '\n';
        return 1;
    }
}
