/*
 * Turns reply bodies into rows, ids, counts and cursors with simdjson, and says in a text what is
 * wrong with a body that does not fit. A body is first parsed into an object; the two list readers
 * then share one loop, which takes the total and the cursor before it hands out rows one at a
 * time. A cursor can also be found without a parser, from the end of the raw text backwards. The
 * next parse of a parser ends the views it gave.
 */
#include "api/helix/helix_json.h"

namespace lc::helix {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

ReadError parse_object(simdjson::dom::parser& parser, std::string_view body, object& root) {
    // simdjson's get() returns an error code, so a true condition here and below is the failure.
    element doc;
    if (const auto error = parser.parse(body.data(), body.size()).get(doc))
        return std::string("the reply is not JSON (") + simdjson::error_message(error) + ")";
    if (doc.get(root))
        return "the reply is not a JSON object";
    return {};
}

// A missing key and a value of another type give the same error; an empty text passes.
ReadError string_field(object row, const char* key, std::string_view& out) {
    if (row[key].get(out))
        return std::string("a row has no text \"") + key + "\"";
    return {};
}

// "total" (when present), and the cursor of "pagination" (when present and a text).
ReadError read_page_info(object root, PageInfo& page) {
    // Fetched in two steps to tell a missing total, which is fine, from one that is no count: null
    // or -1 is an error.
    element total;
    if (!root["total"].get(total)) {
        std::int64_t value = 0;
        if (total.get(value) || value < 0)
            return "\"total\" is not a count";
        page.total = value;
    }
    // Cleared first, so that a reused PageInfo does not keep the previous page's cursor and make
    // the last page look like one with more to come.
    page.cursor.clear();
    object pagination;
    if (!root["pagination"].get(pagination)) {
        std::string_view cursor;
        if (!pagination["cursor"].get(cursor))
            page.cursor.assign(cursor);
    }
    return {};
}

// Rows go out while the page is still being read: with a broken third row, each has already run
// twice and page.rows is 2. A caller that wants all or nothing must collect the rows first.
template <typename Row>
ReadError for_each_row(object root, PageInfo& page, const std::function<void(const Row&)>& each,
                       ReadError (*read_row)(object, Row&)) {
    simdjson::dom::array data;
    if (root["data"].get(data))
        return "the reply has no list \"data\"";
    if (ReadError error = read_page_info(root, page); !error.empty())
        return error;
    page.rows = 0;
    for (element item : data) {
        object row;
        if (item.get(row))
            return "a row of \"data\" is not an object";
        Row r;
        if (ReadError error = read_row(row, r); !error.empty())
            return error;
        each(r);
        ++page.rows;
    }
    return {};
}

ReadError read_follow(object row, FollowRow& r) {
    if (ReadError e = string_field(row, "user_id", r.user_id); !e.empty())
        return e;
    if (ReadError e = string_field(row, "user_login", r.user_login); !e.empty())
        return e;
    if (ReadError e = string_field(row, "user_name", r.user_name); !e.empty())
        return e;
    return string_field(row, "followed_at", r.followed_at);
}

ReadError read_user(object row, UserRow& r) {
    if (ReadError e = string_field(row, "user_id", r.user_id); !e.empty())
        return e;
    return string_field(row, "user_login", r.user_login);
}

} // namespace

ReadError read_user_id(simdjson::dom::parser& parser, std::string_view body,
                       std::optional<std::string_view>& id) {
    id.reset();
    object root;
    if (ReadError error = parse_object(parser, body, root); !error.empty())
        return error;
    simdjson::dom::array data;
    if (root["data"].get(data))
        return "the reply has no list \"data\"";
    for (element item : data) {
        object user;
        std::string_view value;
        if (item.get(user) || user["id"].get(value))
            return "the user has no text \"id\"";
        id = value;
        break;
    }
    return {};
}

ReadError read_follower_page(simdjson::dom::parser& parser, std::string_view body, PageInfo& page,
                             const std::function<void(const FollowRow&)>& row) {
    object root;
    if (ReadError error = parse_object(parser, body, root); !error.empty())
        return error;
    return for_each_row<FollowRow>(root, page, row, &read_follow);
}

// Works backwards: for ,"pagination":{"cursor":"abc"}} it takes two braces, a quote, abc up to the
// next quote, then the colon, "cursor", the brace, the colon, "pagination" and the comma. The view
// returned points into body.
std::optional<std::string_view> quick_cursor(std::string_view body) {
    std::string_view rest = body;
    const auto blanks = [&rest] {
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\n' || rest.back() == '\r' ||
                                 rest.back() == '\t'))
            rest.remove_suffix(1);
    };
    // Takes `token` off the end (blanks before it first).
    const auto take = [&rest, &blanks](std::string_view token) {
        // A failed take has dropped only blanks, so another token can be tried at the same place.
        blanks();
        if (rest.size() < token.size() || rest.substr(rest.size() - token.size()) != token)
            return false;
        rest.remove_suffix(token.size());
        return true;
    };
    if (!take("}") || !take("}"))
        return std::nullopt;
    std::string_view cursor;
    if (!take("{")) {
        if (!take("\""))
            return std::nullopt;
        const auto open = rest.rfind('"');
        if (open == std::string_view::npos)
            return std::nullopt;
        cursor = rest.substr(open + 1);
        rest = rest.substr(0, open);
        // A backslash in the text would need decoding, and one before the opening quote means that
        // this quote is itself escaped: in "a\"b" the search stops just before b.
        if (cursor.find('\\') != std::string_view::npos || (!rest.empty() && rest.back() == '\\'))
            return std::nullopt;
        if (!take(":") || !take("\"cursor\"") || !take("{"))
            return std::nullopt;
    }
    if (!take(":") || !take("\"pagination\"") || !take(","))
        return std::nullopt;
    return cursor;
}

ReadError read_user_page(simdjson::dom::parser& parser, std::string_view body, PageInfo& page,
                         const std::function<void(const UserRow&)>& row) {
    object root;
    if (ReadError error = parse_object(parser, body, root); !error.empty())
        return error;
    return for_each_row<UserRow>(root, page, row, &read_user);
}

ReadError read_viewer_count(simdjson::dom::parser& parser, std::string_view body,
                            std::optional<std::int64_t>& viewers) {
    // An offline channel stays without a value, which keeps it apart from a live stream with 0
    // viewers.
    viewers.reset();
    object root;
    if (ReadError error = parse_object(parser, body, root); !error.empty())
        return error;
    simdjson::dom::array data;
    if (root["data"].get(data))
        return "the reply has no list \"data\"";
    for (element item : data) {
        std::int64_t count = 0;
        if (item["viewer_count"].get(count) || count < 0)
            return "the stream has no count \"viewer_count\"";
        viewers = count;
        break;
    }
    return {};
}

std::string error_message(simdjson::dom::parser& parser, std::string_view body) {
    object root;
    if (!parse_object(parser, body, root).empty())
        return {};
    std::string_view text;
    // An empty message falls through to "error": {"error":"Bad Request","message":""} gives Bad
    // Request.
    if (!root["message"].get(text) && !text.empty())
        return std::string(text);
    if (!root["error"].get(text))
        return std::string(text);
    return {};
}

} // namespace lc::helix
