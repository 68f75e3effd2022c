/*
 * Talks to the sign-in service over HTTP to get device codes and to poll for, renew, validate and
 * revoke tokens. Requests are form bodies sent through post(), except in validate(), which carries
 * the token in a header. Answers are checked field by field: the readers give nothing for an
 * ill-typed field, and values are copied out once the required ones have passed. Polling, renewing
 * and validating report a refusal as a kind with a message, while start_device() and revoke()
 * throw SignInFailed. Transport errors are not caught here and reach the caller.
 */
#include "auth/id_service.h"

#include "api/url.h"
#include "auth/sign_in.h"
#include "base/text.h"

#include <nlohmann/json.hpp>

namespace lc::auth {
namespace {

using json = nlohmann::json;

constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";
// Lifetimes beyond a year are not believed (a year still fits any clock arithmetic).
constexpr std::int64_t kMaxLifetime = 366LL * 24 * 3600;

// Does not throw on bad JSON: the third argument turns exceptions off, and the discarded value
// that comes back is no object, so the readers below find no fields in it.
json parse(const std::string& body) {
    if (body.size() > kMaxIdAnswerBytes)
        return json(); // discarded: read as malformed
    return json::parse(body, nullptr, false);
}

// Values are percent-encoded, so an & or = inside one cannot start a new field. The pairs
// client_id, x and token, y give client_id=x&token=y.
std::string form(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += std::string(name) + '=' + percent_encode(value);
    }
    return body;
}

// The pointer leads into `object` itself, so the text must be copied out while the parsed answer
// is still alive. No object, no such key and a value that is no string all give nullptr.
const std::string* string_at(const json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::int64_t> seconds_at(const json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    // The JSON type must be a whole number: 3600.0 and "3600" are both turned away.
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // An unsigned number too big for the type turns negative here and fails the range check:
    // 18446744073709551615 becomes -1.
    const auto value = it->get<std::int64_t>();
    if (value < 0 || value > kMaxLifetime)
        return std::nullopt;
    return value;
}

// "scopes" (validate) or "scope" (token): an array of strings, or null for none.
std::optional<std::vector<std::string>> scopes_at(const json& object, const char* key) {
    std::vector<std::string> scopes;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return scopes;
    if (!it->is_array() || it->size() > kMaxScopes)
        return std::nullopt;
    // One bad entry rejects the whole list instead of being skipped, so a caller does not take a
    // shortened list for the full one.
    for (const json& scope : *it) {
        if (!scope.is_string() || !token_text_ok(scope.get_ref<const std::string&>()))
            return std::nullopt;
        scopes.push_back(scope.get<std::string>());
    }
    return scopes;
}

// The tokens of a successful token answer; nullopt when a part is missing or malformed.
std::optional<TokenGrant> read_grant(const json& answer) {
    const std::string* access = string_at(answer, "access_token");
    const std::string* refresh = string_at(answer, "refresh_token");
    const auto expires = seconds_at(answer, "expires_in");
    // A lifetime of 0 is refused, as the token would be spent on arrival. An answer that is no
    // object also ends here, for want of an access token, before scopes_at() looks into it.
    if (!access || !token_text_ok(*access) || !expires || *expires == 0)
        return std::nullopt;
    TokenGrant grant;
    grant.access_token = *access;
    // A grant without a refresh token is usable until it expires.
    if (refresh) {
        if (!token_text_ok(*refresh))
            return std::nullopt;
        grant.refresh_token = *refresh;
    }
    grant.expires_in = *expires;
    const auto scopes = scopes_at(answer, "scope");
    if (!scopes)
        return std::nullopt;
    grant.scopes = *scopes;
    return grant;
}

const std::string kMalformed = "the sign-in service sent an answer that cannot be read";

} // namespace

// Takes "message" first, then "error", passing over an empty one. poll_token() compares the result
// with fixed words; elsewhere it becomes part of the text that explains a failure.
std::string service_message(const std::string& body) {
    const json answer = parse(body);
    const std::string* text = string_at(answer, "message");
    if (!text || text->empty())
        text = string_at(answer, "error");
    if (!text || text->empty())
        return "no reason given";
    std::string clean;
    for (const char c : cut_utf8(*text, kMaxServiceMessageBytes)) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is -61 and would count as a control
        // character; the cast makes it 195, and it is kept.
        const auto byte = static_cast<unsigned char>(c);
        clean += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    return clean;
}

IdService::IdService(HttpClient& http, const std::string& host)
    : http_(http), host_(checked_host(host)) {}

// `once` goes to the HTTP client with the request; refresh() is the caller here that sets it.
HttpReply IdService::post(const std::string& path, const std::string& body, bool once) {
    HttpRequest request;
    request.method = "POST";
    request.url = https_url(host_, path);
    request.body = body;
    request.once = once;
    return http_.send(request);
}

DeviceCode IdService::start_device(const std::string& client_id, std::string_view scopes) {
    const HttpReply reply =
        post("/oauth2/device", form({{"client_id", client_id}, {"scopes", scopes}}));
    if (reply.status != 200)
        throw SignInFailed("the sign-in service refused to start a sign-in (" +
                           std::to_string(reply.status) + "): " + service_message(reply.body));
    const json answer = parse(reply.body);
    DeviceCode code;
    const std::string* device = string_at(answer, "device_code");
    const std::string* user = string_at(answer, "user_code");
    const std::string* uri = string_at(answer, "verification_uri");
    const auto expires = seconds_at(answer, "expires_in");
    // A missing interval does not spoil the answer: none, or an unreadable one, becomes 5 below, 0
    // becomes 1 and 300 becomes 60.
    const auto interval = seconds_at(answer, "interval");
    // The user is to open this address, so one that is not https fails the whole answer.
    if (!device || !token_text_ok(*device) || !user || !token_text_ok(*user) || !uri ||
        !token_text_ok(*uri) || !uri->starts_with("https://") || !expires || *expires == 0)
        throw SignInFailed(kMalformed);
    code.device_code = *device;
    code.user_code = *user;
    code.verification_uri = *uri;
    code.expires_in = *expires;
    // The service's figure, kept within reason: never faster than each second, never so slow
    // that the code expires unseen.
    code.interval = std::clamp<std::int64_t>(interval.value_or(5), 1, 60);
    return code;
}

PollAnswer IdService::poll_token(const std::string& client_id, const std::string& device_code) {
    const HttpReply reply = post("/oauth2/token", form({{"client_id", client_id},
                                                        {"device_code", device_code},
                                                        {"grant_type", kDeviceGrant}}));
    PollAnswer result;
    if (reply.status == 200) {
        if (const auto grant = read_grant(parse(reply.body))) {
            result.kind = PollAnswer::Kind::Granted;
            result.grant = *grant;
        } else {
            // The kind keeps its initial value here; the message tells what went wrong.
            result.message = kMalformed;
        }
        return result;
    }
    // Pending comes as {"status":400,"message":"authorization_pending"}, not in the
    // standard {"error":...} form: read "message" first, then "error".
    const std::string message = service_message(reply.body);
    // The words are tested before the status, so they count whatever code they come with: a 503
    // saying slow_down is SlowDown, while a 503 with other text is Unavailable. What matches
    // nothing keeps the initial kind.
    if (message == "authorization_pending")
        result.kind = PollAnswer::Kind::Pending;
    else if (message == "slow_down")
        result.kind = PollAnswer::Kind::SlowDown;
    else if (message == "access_denied")
        result.kind = PollAnswer::Kind::Denied;
    else if (message == "expired_token")
        result.kind = PollAnswer::Kind::Expired;
    else if (reply.status / 100 == 5)
        result.kind = PollAnswer::Kind::Unavailable;
    result.message = message;
    return result;
}

RefreshAnswer IdService::refresh(const std::string& client_id, const std::string& refresh_token) {
    // The service takes each renewal token once and ends the whole sign-in when it comes
    // again: it is never resent, by any layer.
    const HttpReply reply = post("/oauth2/token",
                                 form({{"grant_type", "refresh_token"},
                                       {"refresh_token", refresh_token},
                                       {"client_id", client_id}}),
                                 true);
    RefreshAnswer result;
    if (reply.status == 200) {
        if (const auto grant = read_grant(parse(reply.body))) {
            result.kind = RefreshAnswer::Kind::Granted;
            result.grant = *grant;
        } else {
            result.message = kMalformed;
        }
        return result;
    }
    // 400 and 401 count as the service turning the renewal token down; another status, such as 429
    // or 503, is Failed.
    result.kind = reply.status == 400 || reply.status == 401 ? RefreshAnswer::Kind::Refused
                                                             : RefreshAnswer::Kind::Failed;
    result.message = service_message(reply.body);
    return result;
}

Validation IdService::validate(const std::string& access_token) {
    HttpRequest request;
    request.url = https_url(host_, "/oauth2/validate");
    request.headers.push_back({"Authorization", "OAuth " + access_token});
    const HttpReply reply = http_.send(request);
    Validation result;
    // 401 is the one status reported as Invalid, on which DeviceFlow::finish() throws the new
    // tokens away. Other failures leave `kind` as it starts and explain themselves in the message.
    if (reply.status == 401) {
        result.kind = Validation::Kind::Invalid;
        result.message = service_message(reply.body);
        return result;
    }
    if (reply.status != 200) {
        result.message = "the sign-in service answered " + std::to_string(reply.status) + ": " +
                         service_message(reply.body);
        return result;
    }
    const json answer = parse(reply.body);
    const std::string* client = string_at(answer, "client_id");
    const std::string* login = string_at(answer, "login");
    const std::string* user = string_at(answer, "user_id");
    const auto expires = seconds_at(answer, "expires_in");
    // scopes_at() takes a missing key for an empty list, so an answer that is no object is made
    // nullopt here first.
    const auto scopes = answer.is_object() ? scopes_at(answer, "scopes") : std::nullopt;
    // Unlike in read_grant(), a lifetime of 0 passes; the field just has to be there and in range.
    if (!client || !token_text_ok(*client) || !login || !login_text_ok(*login) || !user ||
        !user_id_text_ok(*user) || !expires || !scopes) {
        result.message = kMalformed;
        return result;
    }
    result.kind = Validation::Kind::Valid;
    result.client_id = *client;
    result.login = *login;
    result.user_id = *user;
    result.scopes = *scopes;
    result.expires_in = *expires;
    return result;
}

// Throws on a status other than 200, so a plain return means the service accepted the request.
void IdService::revoke(const std::string& client_id, const std::string& token) {
    const HttpReply reply =
        post("/oauth2/revoke", form({{"client_id", client_id}, {"token", token}}));
    if (reply.status != 200)
        throw SignInFailed("the sign-in service did not revoke the sign-in (" +
                           std::to_string(reply.status) + "): " + service_message(reply.body));
}

} // namespace lc::auth
