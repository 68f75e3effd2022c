/*
 * Answers the simulator's web requests from one fixed world and bends the finished answers as the
 * test switches ask. handle() runs each GET: it takes the matching faults, records the request,
 * waits if told to, lets route() pick the answer, charges the budget for /helix/ paths and then
 * applies the remaining faults. The chatter poll counter links the two APIs, and the stream's
 * viewer count is read from the same counter. One mutex guards the faults, the stop flag, the
 * record file and the log, while the counters are atomic. shutdown() wakes the requests still
 * waiting.
 */
#include "sim_https.h"

#include "base/text.h"
#include "sim_json.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace lc::sim {
namespace {

// PREFIX + one path step + SUFFIX; the step goes to `step`.
bool match_step(const std::string& path, std::string_view prefix, std::string_view suffix,
                std::string& step) {
    // The length test keeps prefix and suffix from overlapping. "/kraken/channels/follows" (24
    // characters) starts with the 17 of "/kraken/channels/" and ends with the 8 of "/follows", and
    // without the test the length computed below would wrap around.
    if (path.size() < prefix.size() + suffix.size() || !path.starts_with(prefix) ||
        !path.ends_with(suffix))
        return false;
    step = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // An empty step matches too. `step` is already overwritten when a slash in it makes the match
    // fail, so read it only after true.
    return step.find('/') == std::string::npos;
}

// HTTP allows no content with 1xx, 204 and 304 answers.
bool has_no_body(int status) {
    return status < 200 || status == 204 || status == 304;
}

// The cursor is an opaque long decimal number; it encodes the offset of the next page.
constexpr std::uint64_t kCursorStep = 7919;
// Seed 1234 gives 1500234000000000000. Seeds that differ modulo 1000 have bases at least 10^12
// apart, over 126 million cursor steps.
std::uint64_t cursor_base(std::uint64_t seed) {
    return 1500000000000000000ull + (seed % 1000) * 1000000000000ull;
}

// The HTTP library puts these into the request's headers itself; the client did not send them, so
// the record and the log leave them out.
const std::vector<std::string> kInternalHeaders = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                                   "LOCAL_PORT"};

bool is_internal_header(const std::string& name) {
    for (const auto& internal : kInternalHeaders)
        if (name == internal)
            return true;
    return false;
}

} // namespace

// `options` and `world` are kept by reference and must outlive the service. The faults are copied,
// because taking one changes its count.
ApiService::ApiService(const SimOptions& options, const SimWorld& world, std::string record_file)
    : options_(options), world_(world), helix_(options, world),
      record_file_(std::move(record_file)), faults_(options.faults) {}

// The handlers capture `this`, so the service must live as long as the server can call them.
void ApiService::install(httplib::Server& server) {
    // Each answer goes out at once: with Nagle's algorithm on, the last piece of a reply
    // waits for the client's delayed acknowledgement (40 ms on Linux) on a reused connection.
    server.set_tcp_nodelay(true);
    // A client's connection carries many requests, as the service's does (the library's
    // default of 5 would cost a TLS handshake every fifth request).
    server.set_keep_alive_max_count(1000);
    server.Get(".*",
               [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    // POST /sim/budget?reset=UNIX_SECONDS: the budget is gone until then.
    server.Post("/sim/budget", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string reset = req.get_param_value("reset");
        if (reset.empty() || reset.size() > 19 ||
            reset.find_first_not_of("0123456789") != std::string::npos) {
            res.status = 400;
            return;
        }
        helix_.spend_all_until(std::stoll(reset));
        res.set_content("{}", "application/json");
    });
}

// Takes only status faults, so faults of other kinds keep their uses. The request does not pass
// through handle(), which is why it is logged here.
std::optional<ApiService::Answer> ApiService::status_fault(const httplib::Request& req) {
    for (const Fault& f : take_faults(req, Fault::Kind::Status)) {
        log(req, static_cast<int>(f.value));
        return error(static_cast<int>(f.value), "simulated fault");
    }
    return std::nullopt;
}

// The kind is tested before take(), so a fault that was not asked for is not used up. Copies are
// returned, which the caller can read without the lock.
std::vector<Fault> ApiService::take_faults(const httplib::Request& req,
                                           std::optional<Fault::Kind> only) {
    std::vector<Fault> active;
    std::lock_guard lock(mutex_);
    for (Fault& f : faults_)
        if ((!only || f.kind == *only) && f.take(req.path))
            active.push_back(f);
    return active;
}

// The flag is set under the mutex, so a waiter cannot check it and then miss the notification. It
// is not reset: later waits end at once.
void ApiService::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopped_cv_.notify_all();
}

// The mutex is released while waiting, so other requests go on. The timed wait returns the value
// of `stopped_`, hence the negation: true means that the time passed without a shutdown.
bool ApiService::wait(long ms) {
    std::unique_lock lock(mutex_);
    if (ms < 0) {
        stopped_cv_.wait(lock, [&] { return stopped_; });
        return false;
    }
    return !stopped_cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped_; });
}

ApiService::Answer ApiService::error(int status, std::string_view message) {
    return {status, error_reply(status, reason_phrase(status), message, errors_++), {}};
}

// The order matters. Delay and Silent come before route(), so a request ended there moves no poll
// and costs no budget. Status, Redirect, Pad and Cut then rewrite the finished answer in turn,
// each working on what the one before left.
void ApiService::handle(const httplib::Request& req, httplib::Response& res) {
    // The faults that apply to this request, each used up once.
    const std::vector<Fault> active = take_faults(req);
    // Gives the first fault of a kind; a second one of that kind is used up as well but has no
    // effect on this request. The pointer is into `active` and is valid only during this call.
    auto find = [&](Fault::Kind kind) -> const Fault* {
        for (const Fault& f : active)
            if (f.kind == kind)
                return &f;
        return nullptr;
    };

    std::string set_cookie;
    const std::string cookies = req.get_header_value("Cookie");
    if (cookies.find("unique_id=") == std::string::npos) {
        char value[32];
        // Sixteen hex digits from the seed and a running count: repeatable for a given seed,
        // different for each new cookie. Seed 0 starts with 0000000000000001.
        std::snprintf(value, sizeof value, "%016llx",
                      static_cast<unsigned long long>(world_.params().seed * 0x9E3779B97F4A7C15ull +
                                                      ++cookies_));
        set_cookie = std::string("unique_id=") + value + "; Path=/; Secure";
    }
    // Recorded before the waits, so that a request which is left without an answer still shows up
    // in the file.
    record(req, set_cookie);

    if (const Fault* f = find(Fault::Kind::Delay); f && !wait(f->value)) {
        res.status = 503;
        return;
    }
    // Holds the request, and the server thread that runs it, until shutdown().
    if (find(Fault::Kind::Silent)) {
        wait(-1);
        res.status = 503;
        return;
    }

    Answer answer = route(req);
    if (req.path.starts_with("/helix/")) {
        // Every answer of today's API carries the budget; a spent one is all it gets.
        HelixAnswer budget;
        // spend() supplies the budget headers for both outcomes. route() has already run, so a
        // chatter request refused here has still advanced the poll count.
        if (!helix_.spend(budget, 1)) {
            answer.status = 429;
            answer.body = error_reply(429, "Too Many Requests", "Too Many Requests", 0);
        }
        answer.headers.insert(answer.headers.end(), budget.headers.begin(), budget.headers.end());
    }
    // Only status and body are replaced; the headers, such as the budget's, stay.
    if (const Fault* f = find(Fault::Kind::Status)) {
        answer.status = static_cast<int>(f->value);
        answer.body = has_no_body(answer.status) ? std::string()
                                                 : error(answer.status, "simulated fault").body;
    }
    if (const Fault* f = find(Fault::Kind::Redirect)) {
        answer.status = static_cast<int>(f->value);
        const std::string host = req.get_header_value("Host");
        // Points back to the same host and target, query included, so following it repeats the
        // request.
        res.set_header("Location", "https://" + (host.empty() ? "localhost" : host) + req.target);
        if (has_no_body(answer.status))
            answer.body.clear();
    }
    // Spaces after the first brace make the body longer but leave it valid JSON: {"a":1} padded by
    // 3 becomes {   "a":1}.
    if (const Fault* f = find(Fault::Kind::Pad)) {
        const std::size_t brace = answer.body.find('{');
        if (brace != std::string::npos)
            answer.body.insert(brace + 1, static_cast<std::size_t>(f->value), ' ');
    }
    // The minimum keeps resize() from lengthening a short body with zero bytes. The announced
    // length is that of the cut body, unlike with Drop below.
    if (const Fault* f = find(Fault::Kind::Cut))
        answer.body.resize(std::min(answer.body.size(), static_cast<std::size_t>(f->value)));
    if (!set_cookie.empty())
        res.set_header("Set-Cookie", set_cookie);
    for (const auto& [name, value] : answer.headers)
        res.set_header(name, value);
    res.status = answer.status;
    log(req, answer.status);

    const char* type = "application/json; charset=utf-8";
    if (find(Fault::Kind::Drop)) {
        auto body = std::make_shared<std::string>(std::move(answer.body));
        // The full size is announced but only half is sent: of 100 bytes the client gets 50 and
        // then a closed connection. The body is shared with the callback because it runs after
        // this method has returned.
        res.set_content_provider(body->size(), type,
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0 && body->size() > 1)
                                         sink.write(body->data(), body->size() / 2);
                                     return false; // the connection is closed here
                                 });
        return;
    }
    if (!has_no_body(answer.status))
        res.set_content(answer.body, type);
}

ApiService::Answer ApiService::route(const httplib::Request& req) {
    std::string step;
    if (req.path.starts_with("/helix/")) {
        // The chatter requests of both APIs count the polls of one run.
        const std::uint64_t poll = req.path == "/helix/chat/chatters" && !req.has_param("after")
                                       ? polls_++
                                       : polls_.load();
        // Only a chatter request without `after` advances the count; further pages and other paths
        // just read it.
        HelixAnswer a = helix_.answer(req, poll);
        return {a.status, std::move(a.body), std::move(a.headers)};
    }
    if (req.path.starts_with("/kraken/")) {
        // Checked before the path, so an unknown path without the header gets 400, not 404. Any
        // non-empty value will do.
        if (req.get_header_value("Client-ID").empty())
            return error(400, "No client id specified");
        if (req.path == "/kraken/users")
            return users(req);
        if (match_step(req.path, "/kraken/channels/", "/follows", step))
            return follows(req, step);
        if (match_step(req.path, "/kraken/streams/", "", step))
            return stream(step);
        return error(404, "Not Found");
    }
    if (match_step(req.path, "/group/user/", "/chatters", step))
        return chatters(step);
    return error(404, "Not Found");
}

ApiService::Answer ApiService::users(const httplib::Request& req) {
    const std::string logins = req.get_param_value("login");
    if (logins.empty())
        return error(400, "No login names or IDs specified");
    std::vector<const SimUser*> found;
    std::size_t start = 0;
    for (int n = 0;; ++n) {
        // Reached with n == 100 only when there is a 101st piece, since the 100th leaves the loop
        // at n == 99. Empty pieces count too: "a,,b" has three.
        if (n == 100)
            return error(400, "Too many logins: the limit is 100");
        const std::size_t comma = logins.find(',', start);
        // Without a further comma the length is huge, and substr() stops at the end of the text.
        // Unknown logins are left out of the reply without an error.
        const std::string login = logins.substr(start, comma - start);
        if (const SimUser* user = world_.find_login(login))
            found.push_back(user);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return {200, users_reply(found), {}};
}

ApiService::Answer ApiService::follows(const httplib::Request& req, const std::string& id) {
    if (!all_digits(id))
        return error(400, "Invalid channel id");
    // The world has one channel. Ids are compared as text, so leading zeros do not match.
    if (id != std::to_string(world_.channel().id))
        return error(404, "Channel not found");
    std::size_t limit = 25;
    if (req.has_param("limit")) {
        const std::string text = req.get_param_value("limit");
        if (!all_digits(text))
            return error(400, "The parameter \"limit\" was malformed: the value must be a number");
        limit = std::stoul(text);
        if (limit < 1)
            return error(400, "The parameter \"limit\" was malformed: the value must be greater "
                              "than or equal to 1");
        if (limit > 100)
            return error(400, "The parameter \"limit\" was malformed: the value must be less "
                              "than or equal to 100");
    }
    std::size_t offset = 0;
    const std::string cursor = req.get_param_value("cursor");
    const std::uint64_t base = cursor_base(world_.params().seed);
    const std::size_t total = world_.follows().size();
    if (!cursor.empty()) {
        // A cursor that is not a number becomes 0, which is below the base and so refused.
        const std::uint64_t value = all_digits(cursor) ? std::stoull(cursor) : 0;
        // The first test keeps the subtraction from wrapping. With seed 0, offset 25 is
        // 1500000000000197975 (25 * 7919 = 197975). An offset equal to the total is accepted and
        // gives an empty page.
        if (value < base || (value - base) % kCursorStep != 0 ||
            (value - base) / kCursorStep > total)
            return error(400, "Invalid cursor");
        offset = static_cast<std::size_t>((value - base) / kCursorStep);
    } else if (req.has_param("offset")) {
        const std::string text = req.get_param_value("offset");
        if (!all_digits(text))
            return error(400, "The parameter \"offset\" was malformed: the value must be a number");
        offset = std::stoul(text);
        // The limit holds for `offset` only, which is ignored when a cursor is given; positions
        // further down are reached by cursor.
        if (offset > 1600)
            return error(400, "The parameter \"offset\" was malformed: the value must be less "
                              "than or equal to 1600");
    }
    const bool ascending = req.get_param_value("direction") == "asc";
    // With 60 follows, limit 25 and offset 50, `listed` is 10 and `next` is 60, the end. The
    // offset test keeps the subtraction from wrapping.
    const std::size_t listed = offset < total ? std::min(limit, total - offset) : 0;
    const std::size_t next = offset + listed;
    std::string next_cursor;
    // With `keep_last_cursor` the last page still has a cursor, which leads to an empty page
    // without one, so a client's walk ends.
    if (next < total || (options_.keep_last_cursor && listed > 0))
        next_cursor = std::to_string(base + next * kCursorStep);
    return {200, follows_reply(world_, offset, limit, ascending, next_cursor), {}};
}

ApiService::Answer ApiService::stream(const std::string& id) {
    if (!all_digits(id))
        return error(400, "Invalid stream id");
    // Another channel is not an error here: it gets a 200 that shows no stream.
    if (id != std::to_string(world_.channel().id))
        return {200, stream_reply(world_, false, 0), {}};
    const std::uint64_t poll = polls_.load();
    // Uses the poll last counted, without advancing it, so the viewer count follows the latest
    // chatter list. Before the first poll it takes poll 0 instead of wrapping below zero.
    const ChatterGroups groups = world_.chatters(poll ? poll - 1 : 0);
    const int viewers = static_cast<int>(groups.viewers.size() + groups.moderators.size()) + 2;
    return {200, stream_reply(world_, !options_.stream_offline, viewers), {}};
}

ApiService::Answer ApiService::chatters(const std::string& name) {
    ChatterGroups groups;
    // The name is matched without regard to ASCII case. Another channel gets empty groups and
    // leaves the poll count alone.
    if (ascii_fold(name) == world_.channel().login)
        groups = world_.chatters(polls_++);
    return {200, chatters_reply(groups, options_.chatters_indent, options_.chatters_old), {}};
}

// The file holds just the latest request, since each one replaces it.
void ApiService::record(const httplib::Request& req, const std::string& set_cookie) {
    if (record_file_.empty())
        return;
    std::string text = req.method + ' ' + req.target + ' ' + req.version + '\n';
    for (const auto& [name, value] : req.params)
        text += "param " + name + '=' + value + '\n';
    for (const auto& [name, value] : req.headers)
        if (!is_internal_header(name))
            text += "header " + name + ": " + value + '\n';
    if (!set_cookie.empty())
        text += "response Set-Cookie: " + set_cookie + '\n';
    std::lock_guard lock(mutex_);
    // Written aside and renamed, so a reader does not find a half-written file. The temporary name
    // is shared by all requests, hence the lock.
    const std::string tmp = record_file_ + ".tmp";
    {
        // The inner scope closes the stream, which flushes it, before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // With an error code the rename does not throw, so a failure here leaves the answer to the
    // client unaffected.
    std::error_code ec;
    std::filesystem::rename(tmp, record_file_, ec);
}

// Prints header names without their values. It takes the mutex, which is not recursive, so callers
// must not hold it.
void ApiService::log(const httplib::Request& req, int status) {
    if (!options_.verbose)
        return;
    std::string names;
    for (const auto& header : req.headers) {
        if (is_internal_header(header.first))
            continue;
        if (!names.empty())
            names += ", ";
        names += header.first;
    }
    std::lock_guard lock(mutex_);
    std::cerr << "lumacast-sim: " << req.method << ' ' << req.target << " -> " << status
              << " (headers: " << names << ")\n";
}

} // namespace lc::sim
