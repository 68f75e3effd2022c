/*
 * Simulates the sign-in side of the service: a device code is requested, approved by a user or by
 * the options, and traded once for an access and a refresh token, which can then be validated,
 * refreshed or revoked. Tokens hold only the number of a Grant, so setting that grant's revoked
 * flag ends all its tokens at once. Routed handlers run through serve, which applies simulated
 * faults to the finished answer. The maps and counters are shared under mutex_: handlers lock it
 * themselves, while new_secret, live_token and issue expect it to be held already.
 */
#include "sim_oauth.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>

namespace lc::sim {
namespace {

using json = nlohmann::ordered_json;

// Extra blanks yield no empty words. In "a  b" the second search starts on the second blank, finds
// end equal to start and adds nothing, so the result is a and b.
std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The service's error form on these paths: status and message, no "error" key.
std::string oauth_error(int status, std::string_view message) {
    // ordered_json keeps the keys as inserted, with status first, and dump() escapes the message,
    // which can carry text from the request, as in decide.
    json body;
    body["status"] = status;
    body["message"] = message;
    return body.dump();
}

// Who the fixed test token (--chat-token) is for: the test client, with every scope.
constexpr const char* kFixedTokenClientId = "simclient";
const std::vector<std::string> kFixedTokenScopes = {"moderator:read:followers",
                                                    "moderator:read:chatters", "moderation:read",
                                                    "chat:read", "user:read:chat"};

json scopes_json(const std::vector<std::string>& scopes) {
    if (scopes.empty())
        return nullptr; // validate says null, not [], for a token without scopes
    return scopes;
}

// The cast drops fractions, so 1.9 seconds left reads as 1, and a time already past gives 0
// instead of a negative number.
std::int64_t seconds_until(std::chrono::steady_clock::time_point when) {
    const auto left =
        std::chrono::duration_cast<std::chrono::seconds>(when - std::chrono::steady_clock::now());
    return left.count() > 0 ? left.count() : 0;
}

// Works in one pass over the input, so the & of an entity just written is not escaped again. Both
// kinds of quotes are covered, which makes the result fit for attribute values as well as text.
std::string html_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// Keeps its own copies of the faults, because serve calls take() on them through a non-const
// reference. Only Status and Drop faults whose prefix starts with /oauth2/ are kept; one set for a
// shorter prefix such as "/" has no effect here.
OAuthService::OAuthService(const SimOptions& options, const SimWorld& world)
    : options_(options), world_(world) {
    for (const Fault& f : options.faults)
        if (f.prefix.starts_with("/oauth2/") &&
            (f.kind == Fault::Kind::Status || f.kind == Fault::Kind::Drop))
            faults_.push_back(f);
}

// The handlers capture this, so the service must outlive the server. The /sim/ routes pass through
// serve and are logged like the others, but /activate answers with HTML directly and so sees
// neither faults nor the log.
void OAuthService::install(httplib::Server& server) {
    const auto route = [this](Answer (OAuthService::*handler)(const httplib::Request&)) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, handler);
        };
    };
    server.Post("/oauth2/device", route(&OAuthService::device));
    server.Post("/oauth2/token", route(&OAuthService::token));
    server.Get("/oauth2/validate", route(&OAuthService::validate));
    server.Post("/oauth2/revoke", route(&OAuthService::revoke));
    server.Post("/sim/oauth2/decide", route(&OAuthService::decide));
    server.Post("/sim/oauth2/mint", route(&OAuthService::mint));
    server.Post("/sim/oauth2/revoke-all", route(&OAuthService::revoke_all));
    server.Get("/sim/oauth2/state", route(&OAuthService::state));
    server.Get("/activate", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(
            activate_page(req.get_param_value("device-code"), req.get_header_value("Host")),
            "text/html; charset=utf-8");
    });
}

// The page the code's link opens: where the real service asks the user to sign in and
// approve, the simulator says how to approve or deny (a button each, or a request).
std::string OAuthService::activate_page(const std::string& code, const std::string& host) const {
    // Only a code as the simulator makes them is put into the page.
    const bool usable = code.size() == 8 && std::all_of(code.begin(), code.end(), [](char c) {
                            return c >= 'A' && c <= 'Z';
                        });
    // The host comes from the request and goes into the page unescaped, so only the characters of
    // names, ports and bracketed IPv6 addresses are let through. None of them can open a tag or
    // end the quotes around the curl address. Anything else is replaced by a placeholder.
    const bool host_usable =
        !host.empty() && host.size() <= 255 &&
        host.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
            std::string::npos;
    const std::string shown = usable ? code : "CODE";
    const std::string base = "https://" + (host_usable ? host : std::string("localhost:PORT"));
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>lumacast-sim: approve a "
        "sign-in</title></head><body>\n<h1>Approve the sign-in</h1>\n<p>This is the simulator's "
        "stand-in for the service's activation page. The code is <b>" +
        shown + "</b>.</p>\n";
    // Without a usable code there is nothing to decide, so the buttons are left out. The hidden
    // field and the value of the pressed button are the two parameters that decide reads.
    if (usable)
        page += "<form method=\"post\" action=\"/sim/oauth2/decide\">"
                "<input type=\"hidden\" name=\"user_code\" value=\"" +
                code +
                "\"><button name=\"answer\" value=\"approve\">Approve</button> "
                "<button name=\"answer\" value=\"deny\">Deny</button></form>\n";
    // The &amp; shows as a plain & in the browser, and the single quotes keep a shell from
    // splitting the copied command there.
    page += "<p>Or from a terminal:</p>\n<pre>curl --cacert " + html_escaped(options_.cert_dir) +
            "/ca.pem -d '' '" + base + "/sim/oauth2/decide?user_code=" + shown +
            "&amp;answer=approve'</pre>\n<p>Use <code>answer=deny</code> to refuse it. The program "
            "that shows the code goes on at its next poll.</p>\n</body></html>\n";
    return page;
}

void OAuthService::serve(const httplib::Request& req, httplib::Response& res,
                         Answer (OAuthService::*handler)(const httplib::Request&)) {
    // The request is carried out first; a fault only spoils its answer, as a connection lost
    // on the way back does: the service has used the refresh token all the same.
    const Answer answer = (this->*handler)(req);
    // The handler has taken and released mutex_ by itself; it is locked again below just for
    // faults_. All matching faults are applied, not only the first: the last Status fault sets the
    // status, and a single Drop is enough to cut the connection.
    bool drop = false;
    int status = answer.status;
    std::string body = answer.body;
    {
        std::lock_guard lock(mutex_);
        for (Fault& f : faults_) {
            if (!f.take(req.path))
                continue;
            if (f.kind == Fault::Kind::Drop)
                drop = true;
            else {
                status = static_cast<int>(f.value);
                body = oauth_error(status, "simulated fault");
            }
        }
    }
    if (options_.verbose)
        std::fprintf(stderr, "lumacast-sim: %s %s -> %d\n", req.method.c_str(), req.path.c_str(),
                     status);
    res.status = status;
    const char* type = "application/json";
    if (drop) {
        // The provider runs after this function has returned, so the shared pointer keeps the text
        // alive. The full length is announced but only half is sent: 100 bytes promised, 50
        // written, then false ends the transfer and the client sees a broken answer. An empty body
        // becomes {} so that there is something to cut short.
        auto kept = std::make_shared<std::string>(body.empty() ? std::string("{}") : body);
        res.set_content_provider(kept->size(), type,
                                 [kept](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0 && kept->size() > 1)
                                         sink.write(kept->data(), kept->size() / 2);
                                     return false; // the connection is closed here
                                 });
        return;
    }
    if (!body.empty())
        res.set_content(body, type);
}

// Joins prefix, serial number and random letters up to 30 characters: "simaccess" and serial 1
// make 10, so 20 random ones follow. The serial is shared by all kinds of secrets, so mutex_ must
// be held. The generator is kept per thread and needs no lock.
std::string OAuthService::new_secret(std::string_view prefix) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random(std::random_device{}());
    std::string secret(prefix);
    secret += std::to_string(++serial_);
    // The - 1 leaves out the literal's closing zero byte, so only the 36 letters and digits are
    // drawn.
    while (secret.size() < 30)
        secret += kLetters[random() % (sizeof kLetters - 1)];
    return secret;
}

// A token is live while it is known, not expired and its grant is not revoked. The pointer leads
// into tokens_, so it may be used only while the caller holds mutex_. Lookups use find, because []
// would add an entry for each unknown token.
const OAuthService::Token* OAuthService::live_token(std::string_view token) {
    const auto it = tokens_.find(std::string(token));
    if (it == tokens_.end() || Clock::now() >= it->second.expires)
        return nullptr;
    const auto grant = grants_.find(it->second.grant);
    if (grant == grants_.end() || grant->second.revoked)
        return nullptr;
    return &it->second;
}

// Returns a bool and not the token, since a pointer would outlast the lock taken here. It knows
// only issued tokens; the fixed test token is handled in validate.
bool OAuthService::token_ok(std::string_view token) {
    std::lock_guard lock(mutex_);
    return live_token(token) != nullptr;
}

// The grant must already be in grants_, or the [] below would create an empty one. Earlier access
// tokens of the same grant stay good until they expire, as nothing is removed here. A refresh
// token is stored without an expiry time.
OAuthService::Answer OAuthService::issue(std::uint64_t grant, std::chrono::seconds lifetime) {
    const std::string access = new_secret("simaccess");
    const std::string refresh = new_secret("simrefresh");
    tokens_[access] = Token{grant, Clock::now() + lifetime};
    refresh_tokens_[refresh] = grant;
    json body;
    body["access_token"] = access;
    body["expires_in"] = lifetime.count();
    body["refresh_token"] = refresh;
    // Without scopes this is an empty array, whereas validate turns the same empty list into null
    // through scopes_json.
    body["scope"] = grants_[grant].scopes;
    body["token_type"] = "bearer";
    return {200, body.dump()};
}

// Starts a sign-in with two codes: a long one for the program to poll with and a short one for the
// user to see. A scope equal to oauth_withhold_scope is dropped without an error, so the client
// can notice it only in the scope list of the token or validate answers.
OAuthService::Answer OAuthService::device(const httplib::Request& req) {
    const std::string client_id = req.get_param_value("client_id");
    if (client_id.empty())
        return {400, oauth_error(400, "missing client_id")};
    Device d;
    d.client_id = client_id;
    // The service's quirk: only "scopes" (plural) gives the token its scopes.
    for (std::string& scope : split_blanks(req.get_param_value("scopes")))
        if (scope != options_.oauth_withhold_scope)
            d.scopes.push_back(std::move(scope));
    d.expires = Clock::now() + std::chrono::seconds(options_.device_expiry);
    std::lock_guard lock(mutex_);
    thread_local std::mt19937_64 random(std::random_device{}());
    // Eight letters from A to Z is the form that activate_page accepts; a change here must be made
    // there too.
    for (int i = 0; i < 8; ++i)
        d.user_code += static_cast<char>('A' + random() % 26);
    const std::string device_code = new_secret("simdevice");
    const std::string host = req.get_header_value("Host");
    json body;
    body["device_code"] = device_code;
    body["expires_in"] = options_.device_expiry;
    body["interval"] = options_.device_interval;
    body["user_code"] = d.user_code;
    // Uses the host the client itself called, so the link leads back to this simulator under a
    // name that already worked.
    body["verification_uri"] = "https://" + (host.empty() ? std::string("localhost") : host) +
                               "/activate?device-code=" + d.user_code;
    // Moved in last, because the answer above still reads d.user_code.
    devices_[device_code] = std::move(d);
    return {200, body.dump()};
}

OAuthService::Answer OAuthService::token(const httplib::Request& req) {
    const std::string grant_type = req.get_param_value("grant_type");
    if (grant_type == "urn:ietf:params:oauth:grant-type:device_code")
        return device_grant(req);
    if (grant_type == "refresh_token")
        return refresh_grant(req);
    return {400, oauth_error(400, "unsupported grant type")};
}

// One poll of the device flow. An unknown code, a used one and one of another client get the same
// message. Expiry comes next, then the pace of polling, and only then the user's decision.
// device_polls_ counts refused polls as well.
OAuthService::Answer OAuthService::device_grant(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    ++device_polls_;
    const auto it = devices_.find(req.get_param_value("device_code"));
    if (it == devices_.end() || it->second.state == Device::State::Used ||
        it->second.client_id != req.get_param_value("client_id"))
        return {400, oauth_error(400, "invalid device code")};
    Device& d = it->second;
    const auto now = Clock::now();
    if (now >= d.expires)
        return {400, oauth_error(400, "expired_token")};
    ++d.polls;
    // The first poll has no earlier one to compare with. last_poll moves even when a poll is too
    // fast, so the wait starts over: with an interval of 5 seconds, polls at 0, 3 and 7 seconds
    // get slow_down for the last two, and one at 12 is in time.
    const bool too_fast =
        d.polls > 1 && now - d.last_poll < std::chrono::seconds(options_.device_interval);
    d.last_poll = now;
    // The first oauth_slow_down polls are refused whatever their pace; with 2, the third is the
    // first that can get further.
    if (d.polls <= options_.oauth_slow_down || too_fast)
        return {400, oauth_error(400, "slow_down")};
    // The options can decide in place of the user, and 0 turns this off. Refused polls count too,
    // since polls was raised above. With 3, a well-timed third poll is approved and gets its
    // tokens in the same call. A decision already made through decide stands, as only Pending is
    // changed.
    if (d.state == Device::State::Pending && options_.oauth_approve_after > 0 &&
        d.polls >= options_.oauth_approve_after)
        d.state = options_.oauth_deny ? Device::State::Denied : Device::State::Approved;
    switch (d.state) {
    case Device::State::Pending:
        return {400, oauth_error(400, "authorization_pending")};
    case Device::State::Denied:
        return {400, oauth_error(400, "access_denied")};
    // Used was turned away at the top and cannot arrive here; the case only completes the switch.
    case Device::State::Used:
    case Device::State::Approved:
        break;
    }
    // The entry stays in the map as Used, so a second poll with the same code is refused and
    // cannot make another grant.
    d.state = Device::State::Used;
    const std::uint64_t grant = next_grant_++;
    grants_[grant] = Grant{d.client_id, d.scopes, false};
    return issue(grant, std::chrono::seconds(options_.token_lifetime));
}

// Trades a refresh token for a new pair on the same grant. refreshes_ counts attempts, including
// those that fail.
OAuthService::Answer OAuthService::refresh_grant(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    ++refreshes_;
    const std::string refresh = req.get_param_value("refresh_token");
    const auto it = refresh_tokens_.find(refresh);
    if (it == refresh_tokens_.end())
        return {400, oauth_error(400, "Invalid refresh token")};
    Grant& grant = grants_[it->second];
    // The first lookup creates a false entry, which means not used yet. This test comes before the
    // one for revoked, so a reuse is counted even when the sign-in has already ended.
    if (refresh_used_[refresh]) {
        // A public client's refresh token is good once; using it again ends the sign-in.
        ++refresh_reuse_;
        // Ends the whole grant, so the newer tokens obtained with the first use stop working as
        // well.
        grant.revoked = true;
        std::fprintf(stderr, "lumacast-sim: FAILURE: a refresh token was used twice; the "
                             "sign-in is revoked\n");
        return {400, oauth_error(400, "Invalid refresh token")};
    }
    if (grant.revoked)
        return {400, oauth_error(400, "Invalid refresh token")};
    // Tested before the token is marked as used, so a request with the wrong client_id does not
    // spend it.
    if (grant.client_id != req.get_param_value("client_id"))
        return {400, oauth_error(400, "Invalid client")};
    refresh_used_[refresh] = true;
    return issue(it->second, std::chrono::seconds(options_.token_lifetime));
}

OAuthService::Answer OAuthService::validate(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    std::lock_guard lock(mutex_);
    ++validations_;
    const std::string_view prefix = "OAuth ";
    // A header in another form, such as one starting with "Bearer ", gives an empty token, which
    // is never taken as the fixed one. The view points into header, which must stay alive as long
    // as it is used.
    const std::string_view given =
        header.starts_with(prefix) ? std::string_view(header).substr(prefix.size()) : "";
    // An issued token is looked up first and reported with its own client, scopes and remaining
    // time. One that is no longer live can still pass below as the fixed token when chat_token is
    // empty, so a test that waits for a 401 needs chat_token set.
    const Token* token = live_token(given);
    // The fixed test token (any token, without one) is good at today's API, so it is valid
    // here too: a client library that validates before its first request must be able to
    // read the simulator. It never expires; the service says 0 for such a token.
    const bool fixed =
        !given.empty() && (options_.chat_token.empty() || given == options_.chat_token);
    if (!token && !fixed)
        return {401, oauth_error(401, "invalid access token")};
    // The same user as today's API gives the token.
    const SimUser* me =
        options_.token_user.empty() ? nullptr : world_.find_login(options_.token_user);
    if (!me)
        me = &world_.channel();
    json body;
    if (token) {
        const Grant& grant = grants_[token->grant];
        body["client_id"] = grant.client_id;
        body["login"] = me->login;
        body["scopes"] = scopes_json(grant.scopes);
    } else {
        body["client_id"] = kFixedTokenClientId;
        body["login"] = me->login;
        body["scopes"] = scopes_json(kFixedTokenScopes);
    }
    body["user_id"] = std::to_string(me->id);
    body["expires_in"] = token ? seconds_until(token->expires) : 0;
    return {200, body.dump()};
}

// Revokes the grant behind an access token, so its refresh token ends too. Only access tokens are
// looked up, and an expired one still works here because it stays in tokens_. A wrong client_id
// leaves the grant as it was.
OAuthService::Answer OAuthService::revoke(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    const auto it = tokens_.find(req.get_param_value("token"));
    if (it == tokens_.end())
        return {400, oauth_error(400, "Invalid token")};
    Grant& grant = grants_[it->second.grant];
    if (grant.client_id != req.get_param_value("client_id"))
        return {404, oauth_error(404, "client does not exist")};
    grant.revoked = true;
    ++revocations_;
    return {200, {}};
}

// POST /sim/oauth2/decide?user_code=CODE&answer=approve|deny: what the user does on the page.
OAuthService::Answer OAuthService::decide(const httplib::Request& req) {
    const std::string code = req.get_param_value("user_code");
    const std::string answer = req.get_param_value("answer");
    if (answer != "approve" && answer != "deny")
        return {400, oauth_error(400, "answer must be approve or deny")};
    std::lock_guard lock(mutex_);
    // devices_ is keyed by device code, so the user code needs a walk through all entries. Only a
    // pending one matches: a second decision on the same code gets 404. Expiry is not looked at
    // here; device_grant reports it at the next poll.
    for (auto& [device_code, d] : devices_)
        if (d.user_code == code && d.state == Device::State::Pending) {
            d.state = answer == "approve" ? Device::State::Approved : Device::State::Denied;
            return {200, {}};
        }
    return {404, oauth_error(404, "no pending code " + code)};
}

// POST /sim/oauth2/mint?client_id=ID&lifetime=S[&scopes=...]: a sign-in without the device
// flow, for tests of what comes after it.
OAuthService::Answer OAuthService::mint(const httplib::Request& req) {
    const std::string client_id = req.get_param_value("client_id");
    long lifetime = options_.token_lifetime;
    if (req.has_param("lifetime"))
        lifetime = std::strtol(req.get_param_value("lifetime").c_str(), nullptr, 10);
    // strtol gives 0 for text that does not start with a number, which the lower bound refuses,
    // while "60s" counts as 60. The upper bound is 2678400 seconds. The default lifetime has to
    // pass this test as well.
    if (client_id.empty() || lifetime < 1 || lifetime > 31 * 24 * 3600)
        return {400, oauth_error(400, "mint needs client_id and a lifetime of 1 s to 31 days")};
    std::lock_guard lock(mutex_);
    // From here on it works as after an approved device code: a new grant, then issue. The given
    // lifetime holds for this first access token only, since refresh_grant uses token_lifetime.
    // The scopes are taken as sent, without oauth_withhold_scope.
    const std::uint64_t grant = next_grant_++;
    grants_[grant] = Grant{client_id, split_blanks(req.get_param_value("scopes")), false};
    return issue(grant, std::chrono::seconds(lifetime));
}

// POST /sim/oauth2/revoke-all: the user disconnects the application on the service's site.
OAuthService::Answer OAuthService::revoke_all(const httplib::Request&) {
    std::lock_guard lock(mutex_);
    // Grants are flagged and not erased, because tokens still refer to them by number. A later
    // sign-in gets a new grant and is not affected. revocations_ counts only calls of revoke.
    for (auto& [id, grant] : grants_)
        grant.revoked = true;
    return {200, {}};
}

// GET /sim/oauth2/state: the counters tests check, "refresh_reuse" above all (a failure).
OAuthService::Answer OAuthService::state(const httplib::Request&) {
    // One lock over all five reads gives counters that belong to the same moment. They run from
    // the start of the service and are not reset by reading, so a test should compare values from
    // before and after.
    std::lock_guard lock(mutex_);
    json body;
    body["refresh_reuse"] = refresh_reuse_;
    body["refreshes"] = refreshes_;
    body["validations"] = validations_;
    body["device_polls"] = device_polls_;
    body["revocations"] = revocations_;
    return {200, body.dump()};
}

} // namespace lc::sim
