// Today's API's answers and EventSub's messages: every reader over any text, with the
// properties the program relies on (a row read is handed out whole; a follow event names a
// login and an id that can stand in the follower file).
#include "api/download_steps.h"
#include "api/helix/helix_json.h"
#include "api/rate_limit.h"
#include "base/text.h"
#include "fuzz_support.h"
#include "live/eventsub.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using namespace lc;

void run_readers(std::string_view body) {
    static simdjson::dom::parser parser;
    std::optional<std::string_view> id;
    if (helix::read_user_id(parser, body, id).empty() && id)
        (void)parse_user_id(*id);

    helix::PageInfo page;
    std::size_t rows = 0;
    if (helix::read_follower_page(parser, body, page, [&](const helix::FollowRow& row) {
            ++rows;
            if (is_follower_login(row.user_login))
                LC_FUZZ_CHECK(row.user_login.find_first_of(",\r\n") == std::string_view::npos);
        }).empty())
        LC_FUZZ_CHECK(rows == page.rows);

    // The cursor found at a page's end is a part of the page and holds no quote or escape.
    if (const auto cursor = helix::quick_cursor(body); cursor && !cursor->empty()) {
        LC_FUZZ_CHECK(cursor->data() >= body.data() &&
                      cursor->data() + cursor->size() <= body.data() + body.size());
        LC_FUZZ_CHECK(cursor->find_first_of("\"\\") == std::string_view::npos);
    }

    rows = 0;
    if (helix::read_user_page(parser, body, page, [&](const helix::UserRow&) { ++rows; }).empty())
        LC_FUZZ_CHECK(rows == page.rows);

    std::optional<std::int64_t> viewers;
    if (helix::read_viewer_count(parser, body, viewers).empty() && viewers)
        LC_FUZZ_CHECK(*viewers >= 0);
    (void)helix::error_message(parser, body);

    live::Message message;
    if (live::read_message(parser, body, message).empty()) {
        if (message.follow) {
            LC_FUZZ_CHECK(message.follow->user_id >= 0);
            LC_FUZZ_CHECK(is_login_name(message.follow->user_login));
        }
        live::Session session;
        session.take(message, live::Session::Clock::now());
        LC_FUZZ_CHECK(session.take(message, live::Session::Clock::now()) ==
                      live::Session::Action::None); // the same message twice counts once
    }
}

// The request budget over any header values: the first three lines of the input stand as
// Ratelimit-Limit, -Remaining and -Reset. No wait is negative or longer than the cap.
void run_budget(std::string_view text) {
    std::vector<HttpHeader> headers;
    for (const char* name : {"Ratelimit-Limit", "Ratelimit-Remaining", "Ratelimit-Reset"}) {
        const auto lf = text.find('\n');
        headers.push_back({name, std::string(text.substr(0, lf))});
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    const HttpReply reply{429, "", "", false, headers};
    constexpr std::int64_t now_ms = 1'700'000'000'000;
    RateBucket bucket;
    bucket.update(reply);
    for (const auto wait : {bucket.before_request(now_ms), bucket.before_request(now_ms),
                            bucket.after_429(reply, now_ms)})
        LC_FUZZ_CHECK(wait.count() >= 0 && wait <= RateBucket::kMaxWait);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_readers(lc::fuzz::as_text(data, size));
    run_budget(lc::fuzz::as_text(data, size));
    return 0;
}
