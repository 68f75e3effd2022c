// What a sign-in is made of, and the checks every value from outside goes through before it
// is kept, sent in a header or written to a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lc::auth {

// The scopes the program asks for, in the order the sign-in page lists them.
inline constexpr std::string_view kSignInScopes =
    "moderator:read:followers moderator:read:chatters moderation:read chat:read";

// Seconds since the Unix epoch; tests give their own.
using Clock = std::function<std::int64_t()>;
std::int64_t system_seconds();

// One sign-in as it is kept between runs. An empty access token: not signed in (the client
// id alone may still be kept, so that it is asked for once only).
struct StoredSignIn {
    std::string client_id;     // the application the tokens were issued to
    std::string access_token;  // a secret
    std::string refresh_token; // a secret; empty once it may have been used up
    std::int64_t expires_at = 0;
    std::string login;
    std::string user_id;
    std::vector<std::string> scopes;
    // A refresh was sent with `refresh_token` and its answer has not been kept yet: the token
    // may be spent, so it is never sent again.
    bool refresh_in_flight = false;

    bool signed_in() const { return !access_token.empty(); }
    // Forgets the tokens and who they were for; the client id stays.
    void forget_tokens();
};

// Limits of the values the service hands out; anything longer is refused as malformed.
inline constexpr std::size_t kMaxTokenBytes = 512;
inline constexpr std::size_t kMaxScopes = 64;

// A token, code or client id: 1 to kMaxTokenBytes visible ASCII bytes (no blank, no control
// character), so it can stand in a header line, a chat line or a line of the file.
bool token_text_ok(std::string_view text);
// A login name (letters, digits, underscores, up to 64) and a user id (1 to 20 digits).
bool login_text_ok(std::string_view text);
bool user_id_text_ok(std::string_view text);

std::string join_scopes(const std::vector<std::string>& scopes);
// Blank-separated scopes; empty pieces are skipped.
std::vector<std::string> split_scopes(std::string_view text);

// One line for each scope the program asks for that `granted` lacks, saying what will not
// work without it ("moderation:read missing: moderators are read from chat badges only").
std::vector<std::string> missing_scope_notes(const std::vector<std::string>& granted);

} // namespace lc::auth
