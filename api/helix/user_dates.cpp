/*
 * Turns user ids into account creation times by way of Get Users. fetch_user_dates first settles
 * which ids to ask for, then loops: it fills a URL, sends it through the client and hands the body
 * to read_user_dates, whose callback converts the texts and stores them. The client's parser and
 * one body buffer serve every request, so a batch is read out before the next is sent.
 */
#include "api/helix/user_dates.h"

#include "api/url.h"
#include "api/web_channel.h"
#include "base/text.h"
#include "base/time_text.h"

#include <unordered_set>
#include <vector>

namespace lc::helix {

// Rows are handed over as they are read, so an error at a later item leaves the earlier ones
// delivered. The views point into the parser's document and last only until its next parse.
ReadError
read_user_dates(simdjson::dom::parser& parser, std::string_view body,
                const std::function<void(std::string_view id, std::string_view created_at)>& row) {
    simdjson::dom::element doc;
    if (const auto error = parser.parse(body.data(), body.size()).get(doc))
        return std::string("the reply is not JSON (") + simdjson::error_message(error) + ")";
    simdjson::dom::array data;
    if (doc["data"].get(data))
        return "the reply has no list \"data\"";
    for (simdjson::dom::element item : data) {
        std::string_view id;
        std::string_view created;
        if (item["id"].get(id))
            return "a user has no text \"id\"";
        // A user without a date is passed over: its date stays unknown.
        if (item["created_at"].get(created))
            created = {};
        row(id, created);
    }
    return {};
}

UserDates fetch_user_dates(HelixClient& client, std::span<const UserId> ids) {
    UserDates out;
    std::vector<UserId> asked;
    std::unordered_set<UserId> seen;
    for (UserId id : ids) {
        if (asked.size() == kMaxUserDateIds)
            break;
        // Ids of zero or below and repeats take no place: 5, 0, 5, 7 asks for 5 and 7.
        if (id > 0 && seen.insert(id).second)
            asked.push_back(id);
    }
    std::string body;
    for (std::size_t at = 0; at < asked.size();) {
        // Up to 100 ids, as many as the longest URL the client sends holds (about 70 of the
        // service's ten-digit ids).
        constexpr std::string_view kPath = "/helix/users?";
        std::string path(kPath);
        const std::size_t base = client.web().api_url(kPath).size();
        std::size_t in_request = 0;
        while (at < asked.size() && in_request < kUsersPerRequest) {
            std::string id = in_request ? "&id=" : "id=";
            append_decimal(id, asked[at]);
            // The path's fixed part is already counted in base, so only what follows it is added.
            // The first id skips this check, so each request carries at least one and the outer
            // loop ends.
            if (in_request > 0 && base + (path.size() - kPath.size()) + id.size() > kMaxUrlBytes)
                break;
            path += id;
            ++in_request;
            ++at;
        }
        ++out.requests;
        const long status = client.get_status(path, body);
        if (status != 0 && status / 100 != 2) {
            HttpReply reply;
            reply.status = status;
            reply.status_line = "HTTP " + std::to_string(status);
            reply.body = body;
            out.error = "GET " + client.url() + ": " + client.error_text_of(reply);
            return out;
        }
        const ReadError error = read_user_dates(client.parser(), body,
                                                [&](std::string_view id, std::string_view created) {
                                                    const auto user = parse_user_id(id);
                                                    const auto when = parse_rfc3339_utc(created);
                                                    // seen holds just the ids asked for, so a row for
                                                    // another account is dropped.
                                                    if (user && when && seen.contains(*user))
                                                        out.created_at[*user] = *when;
                                                });
        if (!error.empty()) {
            out.error = "GET " + client.url() + ": " + error;
            return out;
        }
    }
    return out;
}

} // namespace lc::helix
