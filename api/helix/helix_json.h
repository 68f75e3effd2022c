// Readers of today's API answers. Each takes a whole reply body, checks that it is the JSON
// the endpoint promises (an object with the keys read, of the types read) and hands out what
// the program uses. Views into the parser's buffer stay valid until its next parse.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>

namespace lc::helix {

// One row of the follower list, as sent.
struct FollowRow {
    std::string_view user_id;
    std::string_view user_login;
    std::string_view user_name;
    std::string_view followed_at;
};

// One row of the chatter or moderator list, as sent.
struct UserRow {
    std::string_view user_id;
    std::string_view user_login;
};

// What a page of a list says besides its rows. A missing pagination object, a missing cursor
// and an empty cursor all mean the last page: `cursor` is empty then.
struct PageInfo {
    std::optional<std::int64_t> total;
    std::size_t rows = 0;
    std::string cursor;
};

// Reading a body that is not what the endpoint promises gives an error text (what was wrong,
// for a message after the URL); an empty text means the body was read.
using ReadError = std::string;

// Get Users: the id of the first user in "data" (nothing when "data" is empty: no account).
ReadError read_user_id(simdjson::dom::parser& parser, std::string_view body,
                       std::optional<std::string_view>& id);

// Get Channel Followers: calls `row` for each row of "data" in order.
ReadError read_follower_page(simdjson::dom::parser& parser, std::string_view body, PageInfo& page,
                             const std::function<void(const FollowRow&)>& row);

// The cursor of a follower page found without reading the page: the text of "cursor" where
// the page ends as the service ends its pages, `,"pagination":{"cursor":"..."}}` (or
// `,"pagination":{}}`: an empty cursor), blanks allowed between the parts. Nothing when the
// page ends otherwise or the cursor holds an escape. Only a look at the end: whoever takes
// the page's rows must read the page whole and compare its cursor with this one.
std::optional<std::string_view> quick_cursor(std::string_view body);

// Get Chatters and Get Moderators: calls `row` for each row of "data" in order.
ReadError read_user_page(simdjson::dom::parser& parser, std::string_view body, PageInfo& page,
                         const std::function<void(const UserRow&)>& row);

// Get Streams: the viewer count of the first stream, nothing when "data" is empty (offline).
ReadError read_viewer_count(simdjson::dom::parser& parser, std::string_view body,
                            std::optional<std::int64_t>& viewers);

// The "message" of an error body ({"error":..,"status":..,"message":..}); the sign-in service
// sometimes sends only "message", sometimes only "error". Empty when the body has neither.
std::string error_message(simdjson::dom::parser& parser, std::string_view body);

} // namespace lc::helix
