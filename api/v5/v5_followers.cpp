#include "api/v5/v5_followers.h"

#include "api/download_steps.h"
#include "api/url.h"
#include "api/v5/key_scan.h"
#include "api/web_channel.h"
#include "base/serial_worker.h"
#include "base/text.h"
#include "base/time_text.h"
#include "platform/file.h"

namespace lc {

namespace {

constexpr std::string_view kErrorText = "getfollowers() ERROR";
// Pages beyond those the total needs that a download may take before it counts as looping.
constexpr std::int32_t kSparePages = 10;

std::string follows_path(UserId channel_id) {
    return "/kraken/channels/" + std::to_string(channel_id) + "/follows";
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A reply that is not one closed JSON object is shown as a failed request is: a page cut off
// inside a follow object would otherwise lose the rest of that page, and one cut before its
// cursor would end the download early, so that followers would be logged as lost.
bool whole_reply(WebChannel& web) {
    const std::string_view text = web.response_text();
    if (json_closed(text))
        return true;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::string what = first != std::string_view::npos && text[first] == '{'
                                 ? "was cut off after " + std::to_string(text.size()) + " bytes"
                                 : "is not a JSON object";
    web.observer().show_alert("GET " + web.request_url() + ": the reply " + what);
    web.observer().show_note(kErrorText);
    return false;
}

} // namespace

std::optional<FollowObject> foll_next_entry(std::string_view page, std::size_t from) {
    if (from > page.size())
        return std::nullopt;
    const std::size_t start = page.find("\"created_at\":", from);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t close = page.find("}}", start + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    // The byte before "}}" (the closing quote of the last value) is not part of the object.
    const std::size_t end = close > start ? close - 1 : start;
    return FollowObject{page.substr(start, end - start), close};
}

bool json_closed(std::string_view text) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' && depth > 0) {
            // Most of a page is strings: each is skipped to its closing quote at once. A
            // quote ends the string unless an odd number of backslashes stands before it
            // (none of which can lie before the string's own opening quote).
            std::size_t from = i + 1;
            for (;;) {
                const std::size_t quote = text.find('"', from);
                if (quote == std::string_view::npos)
                    return false; // cut inside a string
                std::size_t backslashes = 0;
                while (quote - backslashes > from && text[quote - backslashes - 1] == '\\')
                    ++backslashes;
                if (backslashes % 2 == 0) {
                    i = quote;
                    break;
                }
                from = quote + 1;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return false;
            if (--depth == 0) {
                for (std::size_t j = i + 1; j < text.size(); ++j)
                    if (!is_blank(text[j]))
                        return false;
                return true;
            }
        } else if (depth == 0) {
            if (!is_blank(c))
                return false; // text before or instead of the object
        }
    }
    return false;
}

std::optional<std::string_view> foll_entry_name(std::string_view object) {
    const auto name = scan_value(object, "\"name\":", 1, '"');
    if (!name)
        return std::nullopt;
    return name->value;
}

namespace {

struct ObjectFollower {
    std::string_view name;
    std::string_view id_text;
    UserId user_id = 0;
};

std::optional<ObjectFollower> object_follower(std::string_view object) {
    const auto id = scan_value(object, "\"_id\":", 1, '"');
    const auto name = foll_entry_name(object);
    if (!id || !name)
        return std::nullopt;
    return ObjectFollower{cut_utf8(*name, kDownloadNameMaxBytes), id->value,
                          decimal_to_int64(id->value)};
}

} // namespace

const foll_entry* foll_add(foll_list& current, const foll_list& saved, std::string_view object) {
    const auto follower = object_follower(object);
    if (!follower)
        return nullptr;
    std::size_t near = 0;
    const foll_entry* before = foll_carried_from(saved, follower->user_id, follower->name, near);
    return &foll_create(current, follower->name, follower->user_id,
                        before ? std::string_view(before->comment) : std::string_view());
}

namespace {

// The single-entry request for the total; false when it failed (said already).
bool read_total(FollowerDownload& d, DownloadSteps& steps, const std::string& base,
                std::int32_t follower_offset) {
    WebChannel& web = d.web;
    if (!web.request(web.api_url(base + "?limit=1&offset=" + std::to_string(follower_offset)),
                     kErrorText))
        return false;
    web.copy_response();
    if (!whole_reply(web))
        return false;
    if (const auto total = scan_number(web.response_text(), "_total")) {
        d.follower_total = *total;
        steps.observer().show_follower_total(std::to_string(*total));
    }
    return true;
}

// Where the page's cursor leads: the next page's cursor, nothing on the last page (no
// cursor), or an error when the page ended inside its cursor.
struct PageCursor {
    bool cut = false;
    std::optional<std::string_view> next;
};
PageCursor page_cursor(std::string_view text) {
    if (text.find("cursor\":") == std::string_view::npos)
        return {};
    const auto value = scan_value(text, "cursor\":", 1, '"');
    if (!value)
        return {true, std::nullopt};
    return {false, value->value};
}

// Takes the page's followers until the total is reached.
void read_page(FollowerDownload& d, DownloadSteps& steps, std::string_view text) {
    std::size_t pos = 0;
    while (static_cast<std::int64_t>(steps.count()) < d.follower_total) {
        const auto object = foll_next_entry(text, pos);
        if (!object)
            break;
        pos = object->next;
        const auto follower = object_follower(object->text);
        if (!follower) {
            // Without an id the object is passed over; a name already listed is a double.
            if (const auto name = foll_entry_name(object->text);
                name && foll_find(d.current_followers, cut_utf8(*name, kDownloadNameMaxBytes)))
                steps.count_double();
            continue;
        }
        if (foll_find(d.current_followers, follower->name)) {
            steps.count_double();
            continue;
        }
        if (!is_follower_login(follower->name) || !parse_user_id(follower->id_text)) {
            steps.skip_unusable();
            continue;
        }
        // The follow's own "created_at" opens the object: the follow date.
        const auto date = scan_string(object->text, "created_at");
        steps.add(follower->name, follower->user_id,
                  date ? parse_rfc3339_utc(date->value).value_or(0) : 0);
    }
    steps.flush_names();
}

} // namespace

int getfollowers(FollowerDownload& d, UserId channel_id, std::int32_t follower_offset) {
    WebChannel& web = d.web;
    DownloadSteps steps(d);
    web.clear_response_text();

    const std::string base = follows_path(channel_id);
    if (!read_total(d, steps, base, follower_offset))
        return kDownloadFailed;
    if (d.follower_total > kMaxFollowers)
        return steps.finish_with(std::string(kTooManyFollowersText));
    steps.expect(d.follower_total);

    // A page's followers are taken on a second thread while the next page is requested. The
    // list, the counts and "Names.txt" are the worker's until it is drained, which happens
    // before anything reads them here: when the pages read so far could have reached the total
    // (each follow object adds one follower at most), and before every end.
    std::int64_t could_have = 0; // follow objects on the pages so far
    SerialWorker worker;
    if (d.saved_ready)
        worker.post(d.saved_ready);
    const std::int32_t max_pages = d.follower_total / 100 + kSparePages;
    std::string cursor;
    for (std::int32_t page = 0;; ++page) {
        if (page == max_pages) {
            worker.drain();
            return steps.stop("Follower download stopped: " + std::to_string(page) +
                                  " pages gave " + std::to_string(steps.count()) + " of " +
                                  std::to_string(d.follower_total) + " followers.",
                              kErrorText);
        }
        const std::string query =
            cursor.empty() ? "?limit=100" : "?limit=100&cursor=" + percent_encode(cursor);
        steps.dot();
        if (!web.request(web.api_url(base + query), kErrorText)) {
            worker.drain();
            return kDownloadFailed;
        }
        web.copy_response();
        if (!whole_reply(web)) {
            worker.drain();
            return kDownloadFailed;
        }
        const std::string_view text = web.response_text();

        // A page without a cursor is the last one: it is read, then the download ends.
        const PageCursor next = page_cursor(text);
        if (next.cut) {
            worker.drain();
            return steps.stop("Follower download stopped: a page ended inside its cursor.",
                              kErrorText);
        }
        if (next.next)
            cursor.assign(*next.next);
        const bool last_page = !next.next;
        steps.trace(web.request_url(), web.response_text());

        for (auto object = foll_next_entry(text, 0); object;
             object = foll_next_entry(text, object->next))
            ++could_have;
        worker.post([&d, &steps, page_text = std::string(text)] { read_page(d, steps, page_text); },
                    text.size());
        if (could_have < d.follower_total && !last_page)
            continue;
        worker.drain(); // `text` is still this page's: no request was made since
        // The total reached ends the list, a cursor left over or not: whoever was not read
        // has left since the total was counted.
        if (last_page || static_cast<std::int64_t>(steps.count()) >= d.follower_total)
            break;
    }
    return steps.finish();
}

} // namespace lc
