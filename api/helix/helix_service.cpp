#include "api/helix/helix_service.h"

#include "api/download_steps.h"
#include "api/helix/follower_head.h"
#include "api/helix/helix_json.h"
#include "api/helix/user_dates.h"
#include "api/service_guard.h"
#include "api/service_observer.h"
#include "api/web_channel.h"
#include "base/serial_worker.h"
#include "base/text.h"
#include "base/time_text.h"
#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lc {

namespace {

constexpr const char* kUnreadablePage =
    "Follower download stopped: the service's answer could not be read.";

constexpr std::string_view kIdError = "getID() ERROR";
constexpr std::string_view kFollowersError = "getfollowers() ERROR";
constexpr std::string_view kViewerError = "getviewer() ERROR";
constexpr std::string_view kChattersError = "online() ERROR";
// Pages beyond those the first total needs before a download counts as looping: follows
// during the download add rows.
constexpr std::int64_t kSparePages = 10;
// Chatter pages of 1000: enough for the table's 8192 slots.
constexpr int kMaxChatterPages = static_cast<int>(kChatterSlots / 1000) + 2;
// Moderator pages of 100.
constexpr int kMaxModeratorPages = 100;

bool valid_login(std::string_view login) {
    return is_follower_login(login);
}

std::string after(std::string_view cursor) {
    return cursor.empty() ? std::string() : "&after=" + percent_encode(cursor);
}

} // namespace

HelixService::HelixService(WebChannel& web, Access& access, Pacing pacing,
                           SeenModerators seen_moderators)
    : client_(web, access, std::move(pacing)), seen_moderators_(std::move(seen_moderators)) {}

Result<UserId> HelixService::find_id(std::string_view channel_name) {
    const Error none{Error::Kind::NotFound, std::string(kIdError), true};
    if (!valid_login(channel_name))
        return none; // no account can have it; the service would refuse the whole request
    if (!client_.get("/helix/users?login=" + percent_encode(channel_name), kIdError, body_))
        return none;
    std::optional<std::string_view> id;
    if (const helix::ReadError error = helix::read_user_id(client_.parser(), body_, id);
        !error.empty())
        throw BadReply("GET " + client_.url() + ": " + error);
    if (!id)
        return none;
    const auto value = parse_user_id(*id);
    if (!value)
        throw BadReply("GET " + client_.url() + ": the user id is not a decimal number");
    return *value;
}

// One download of the follower list: pages until the last, then a check of every saved
// follower that the pages did not hold, since a list that moves while it is read can skip one.
// The next page is requested as soon as a page's cursor is known: the first page of a pass is
// read here (its total decides how the download goes on), a later page's cursor is taken from
// its end (helix::quick_cursor). Each page is read whole on a second thread, which takes its
// rows into the list only when the whole page is right and its cursor is the one requested
// with; the list, the counts and the "Names.txt" and trace files are the worker's until it is
// drained.
struct HelixService::Download {
    using RowHandler = std::function<void(const helix::FollowRow&)>;

    HelixService& service;
    FollowerDownload& d;
    DownloadSteps steps;
    std::string base; // the first page's path and query; later pages add their cursor
    simdjson::dom::parser rows_parser;    // the worker's
    std::vector<helix::FollowRow> rows;   // the worker's: a page's rows, read before taken
    std::atomic<bool> page_failed{false}; // the worker found a page that is not right
    std::string page_error;               // what, with the page's URL (read after drain())
    SerialWorker worker;                  // last: ends, with its jobs, before what they use

    Download(HelixService& s, FollowerDownload& download, UserId channel_id)
        : service(s), d(download), steps(download),
          base("/helix/channels/followers?broadcaster_id=" + std::to_string(channel_id)) {}

    helix::HelixClient& client() { return service.client_; }

    // Adds a row's follower unless it is listed already (a page boundary that moved).
    void take(const helix::FollowRow& row) {
        const auto id = parse_user_id(row.user_id);
        if (!id || !valid_login(row.user_login)) {
            steps.skip_unusable();
            return;
        }
        if (foll_find_id(d.current_followers, *id)) {
            steps.count_double();
            return;
        }
        steps.add(row.user_login, *id, parse_rfc3339_utc(row.followed_at).value_or(0));
    }

    // A reply that is no follower page fails the attempt, as a cut reply does. Where the
    // worker found an earlier page not right, that page is the one said.
    int unreadable(const std::string& what) {
        worker.drain();
        if (!page_failed) {
            page_error = "GET " + client().url() + ": " + what;
            page_failed = true;
        }
        return stop(std::string());
    }

    // Waits for the rows under way: kDownloadDone, or the failed attempt of a page the
    // worker found not right.
    int drained() {
        worker.drain();
        return page_failed ? stop(std::string()) : kDownloadDone;
    }

    // Ends the download with `text` once the rows under way are taken (the text may count
    // them); a page found not right (here or by the worker) is what is said instead.
    int stop(const std::function<std::string()>& text) {
        worker.drain();
        if (page_failed) {
            steps.observer().show_alert(page_error);
            return steps.stop(kUnreadablePage, kFollowersError);
        }
        return steps.stop(text(), kFollowersError);
    }
    int stop(std::string text) {
        return stop([&text] { return std::move(text); });
    }

    // Requests one page and finds its `info` (`read_here`: the whole of it; else its cursor,
    // where the page's end shows it); the page is read whole, and its rows go to `row`, on the
    // worker (the first pass traces the page and writes its "Names.txt" lines there too).
    // kDownloadDone when the page could be requested and its cursor found.
    int page(const std::string& query, helix::PageInfo& info, const RowHandler& row, bool trace,
             bool read_here) {
        if (page_failed)
            return drained();
        if (!client().get(query, kFollowersError, service.body_)) {
            worker.drain();
            return kDownloadFailed;
        }
        if (service.body_.size() > helix::kMaxPageBytes)
            return unreadable("the page is over 10 MB");
        std::optional<std::string> requested; // the cursor the next page is asked for with
        if (!read_here)
            if (const auto cursor = helix::quick_cursor(service.body_)) {
                info.cursor = *cursor;
                requested = info.cursor;
            }
        if (!requested)
            if (const helix::ReadError error = helix::read_follower_page(
                    client().parser(), service.body_, info, [](const helix::FollowRow&) {});
                !error.empty())
                return unreadable(error);
        const std::size_t bytes = service.body_.size();
        worker.post(
            [this, row, trace, requested = std::move(requested), url = client().url(),
             body = std::move(service.body_)]() mutable {
                if (page_failed)
                    return; // the download fails: nothing more is taken
                // The whole page is read before any of its rows is taken, so that a page with
                // a broken row adds nothing.
                rows.clear();
                helix::PageInfo read;
                helix::ReadError error = helix::read_follower_page(
                    rows_parser, body, read,
                    [this](const helix::FollowRow& r) { rows.push_back(r); });
                if (error.empty() && requested && read.cursor != *requested)
                    error = "the page's cursor is not the one at its end";
                if (!error.empty()) {
                    page_error = "GET " + url + ": " + error;
                    page_failed = true;
                    return;
                }
                for (const helix::FollowRow& r : rows)
                    row(r);
                if (trace) {
                    steps.trace(url, std::move(body));
                    steps.flush_names();
                }
            },
            bytes);
        return kDownloadDone;
    }

    // Every page, from the first to the one without a cursor. The first pass traces its
    // pages and takes the total; a second pass (confirming) hands its rows to `row` only.
    // Returns with every row taken.
    int pages(bool first_pass, const RowHandler& row) {
        std::unordered_set<std::string> cursors;
        std::string cursor;
        std::int64_t max_pages = std::numeric_limits<std::int64_t>::max();
        for (std::int64_t n = 0;; ++n) {
            if (n >= max_pages)
                return stop([&] {
                    return "Follower download stopped: " + std::to_string(n) + " pages gave " +
                           std::to_string(steps.count()) + " of " +
                           std::to_string(d.follower_total) + " followers.";
                });
            steps.dot();
            helix::PageInfo info;
            if (const int result =
                    page(base + "&first=100" + after(cursor), info, row, first_pass, n == 0);
                result != kDownloadDone)
                return result;
            if (n == 0) {
                const std::int64_t total = info.total.value_or(0);
                max_pages = total / 100 + kSparePages;
                if (first_pass) {
                    d.follower_total = static_cast<std::int32_t>(
                        std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
                    steps.observer().show_follower_total(std::to_string(total));
                    if (total > 0 && info.rows == 0 && info.cursor.empty()) {
                        worker.drain();
                        return hidden(total);
                    }
                    // Room for the list before the worker fills it.
                    worker.post([this, total] { steps.expect(total); });
                }
            }
            if (info.cursor.empty())
                return drained();
            if (!cursors.insert(info.cursor).second)
                return stop("Follower download stopped: the service sent the same page "
                            "twice (a repeated cursor).");
            cursor = std::move(info.cursor);
        }
    }

    // The service answers with the total alone when this sign-in may not read the list.
    int hidden(std::int64_t total) {
        const std::string text =
            "The service gives this sign-in only the number of followers (" +
            std::to_string(total) +
            "), not the list. Sign in as the channel's broadcaster or one of its moderators, "
            "with the scope moderator:read:followers. Nothing was saved or logged.";
        steps.observer().show_alert(text);
        steps.show(text);
        steps.observer().show_note(kFollowersError);
        return kDownloadRefused;
    }

    // Saved followers whose ids the pages did not hold: asked about one by one, or, when there
    // are many, looked for in a second download. Those still following are added; the rest
    // are confirmed lost.
    int confirm_missing() {
        std::unordered_set<UserId> missing;
        std::size_t near = 0;
        for (const foll_entry& e : d.saved_followers)
            if (e.user_id > 0 && !d.current_followers.find_id(e.user_id, near))
                missing.insert(e.user_id);
        if (missing.empty())
            return kDownloadDone;
        const auto take_missing = [&](const helix::FollowRow& row) {
            const auto id = parse_user_id(row.user_id);
            if (id && missing.count(*id))
                take(row);
        };
        if (missing.size() > kMaxSingleChecks) {
            steps.new_pass();
            return pages(false, take_missing);
        }
        for (const UserId id : missing) {
            steps.dot();
            helix::PageInfo info;
            if (const int result =
                    page(base + "&user_id=" + std::to_string(id), info, take_missing, false, true);
                result != kDownloadDone)
                return result;
        }
        if (const int result = drained(); result != kDownloadDone)
            return result;
        steps.flush_names();
        return kDownloadDone;
    }

    int run() {
        if (d.saved_ready)
            worker.post(d.saved_ready);
        if (const int result = pages(true, [this](const helix::FollowRow& row) { take(row); });
            result != kDownloadDone)
            return result;
        if (const int result = confirm_missing(); result != kDownloadDone)
            return result;
        return steps.finish();
    }
};

Result<Downloaded> HelixService::download(FollowerDownload& d, UserId channel_id, std::int32_t) {
    Download download(*this, d, channel_id);
    return download_result(download.run());
}

Result<Viewers> HelixService::read_viewers(UserId channel_id) {
    ServiceObserver& observer = client_.web().observer();
    if (!client_.get("/helix/streams?user_id=" + std::to_string(channel_id), kViewerError, body_)) {
        observer.show_viewers("0");
        return Error{Error::Kind::Refused, std::string(kViewerError), true};
    }
    std::optional<std::int64_t> viewers;
    if (const helix::ReadError error = helix::read_viewer_count(client_.parser(), body_, viewers);
        !error.empty()) {
        const std::string text = "getviewer(): " + error + "; the viewer count is unchanged";
        observer.show_note(text);
        return Error{Error::Kind::Unreadable, text, true};
    }
    const std::int64_t count = viewers.value_or(0);
    observer.show_viewers(std::to_string(count));
    return Viewers{count, poll_status(body_)};
}

std::optional<UserId> HelixService::token_user(std::string_view error_text) {
    const std::string token = client_.access().access_token();
    if (token_user_ && token == token_user_for_)
        return token_user_;
    token_user_.reset();
    if (!client_.get("/helix/users", error_text, body_))
        return std::nullopt;
    std::optional<std::string_view> id;
    if (const helix::ReadError error = helix::read_user_id(client_.parser(), body_, id);
        !error.empty() || !id)
        return std::nullopt;
    token_user_ = parse_user_id(*id);
    token_user_for_ = token;
    return token_user_;
}

std::optional<std::vector<std::string>> HelixService::moderator_logins(UserId channel_id) {
    std::vector<std::string> logins;
    std::string cursor;
    for (int n = 0; n < kMaxModeratorPages; ++n) {
        const long status = client_.get_status(
            "/helix/moderation/moderators?broadcaster_id=" + std::to_string(channel_id) +
                "&first=100" + after(cursor),
            body_);
        if (status / 100 != 2)
            return std::nullopt;
        helix::PageInfo info;
        if (!helix::read_user_page(client_.parser(), body_, info, [&](const helix::UserRow& row) {
                 logins.push_back(ascii_fold(row.user_login));
             }).empty())
            return std::nullopt;
        if (info.cursor.empty() || info.cursor == cursor)
            break;
        cursor = std::move(info.cursor);
    }
    return logins;
}

Result<Chatters> HelixService::read_chatters(ChatterPoll& p) {
    const Error failed{Error::Kind::Refused, std::string(kChattersError), true};
    ServiceObserver& observer = client_.web().observer();
    const auto moderator = token_user(kChattersError);
    if (!moderator)
        return failed;

    // Who is here, in the service's order, up to the table's size.
    struct Chatter {
        UserId id;
        std::string login;
    };
    std::vector<Chatter> chatters;
    std::string cursor;
    std::string unreadable;
    for (int n = 0; n < kMaxChatterPages && chatters.size() < kChatterSlots; ++n) {
        if (!client_.get("/helix/chat/chatters?broadcaster_id=" + std::to_string(p.channel_id) +
                             "&moderator_id=" + std::to_string(*moderator) + "&first=1000" +
                             after(cursor),
                         kChattersError, body_))
            return failed;
        helix::PageInfo info;
        unreadable =
            helix::read_user_page(client_.parser(), body_, info, [&](const helix::UserRow& row) {
                const auto id = parse_user_id(row.user_id);
                if (id && valid_login(row.user_login) && chatters.size() < kChatterSlots)
                    chatters.push_back({*id, std::string(row.user_login)});
            });
        if (!unreadable.empty()) {
            // No list is no list: showing it would turn the view red and beep.
            const std::string text = "online(): " + unreadable + "; the view is unchanged";
            observer.show_note(text);
            return Error{Error::Kind::Unreadable, text, true};
        }
        if (info.cursor.empty() || info.cursor == cursor)
            break;
        cursor = std::move(info.cursor);
    }

    // The moderator list needs the broadcaster's own token; a moderator's token falls back on
    // the badges the chat has shown, and the heading says the list is partial.
    std::optional<std::vector<std::string>> moderators;
    if (*moderator == p.channel_id)
        moderators = moderator_logins(p.channel_id);
    const bool partial = !moderators;
    if (partial) {
        moderators.emplace();
        if (seen_moderators_)
            for (const std::string& login : seen_moderators_())
                moderators->push_back(ascii_fold(login));
    }
    const std::unordered_set<std::string> is_moderator(moderators->begin(), moderators->end());
    observer.show_note("OK");

    begin_chatter_view(p.view);
    int count = 0;
    for (const Chatter& c : chatters)
        if (c.id != p.channel_id && is_moderator.count(ascii_fold(c.login)))
            p.names.set(static_cast<std::size_t>(count++), c.login);
    append_moderator_lines(p.view, p.names, count, p.followers,
                           partial ? " (from chat badges)" : "");
    count = 0;
    for (const Chatter& c : chatters)
        if (c.id != p.channel_id && !is_moderator.count(ascii_fold(c.login)))
            p.names.set(static_cast<std::size_t>(count++), c.login);
    p.chatter_count_new =
        append_chatter_lines(p.view, p.names, count, p.bots, p.followers, p.hide_bots);
    observer.show_progress(p.view);
    observer.keep_responsive();
    return Chatters{poll_status(body_)};
}

std::unique_ptr<ChannelService> HelixService::twin(WebChannel& web, Pacing pacing) {
    auto twin = std::make_unique<HelixService>(web, client_.access(), std::move(pacing));
    twin->client().share_budget(client_.budget());
    return twin;
}

Result<std::unordered_map<UserId, std::int64_t>>
HelixService::account_dates(std::span<const UserId> ids) {
    using Dates = std::unordered_map<UserId, std::int64_t>;
    return guarded<Dates>([&]() -> Result<Dates> {
        helix::UserDates read = helix::fetch_user_dates(client_, ids);
        if (read.created_at.empty() && !read.error.empty())
            return Error{Error::Kind::Unavailable, read.error};
        return std::move(read.created_at);
    });
}

Result<HeadRead> HelixService::read_head(UserId channel_id, const foll_list& saved) {
    return guarded<HeadRead>([&]() -> Result<HeadRead> {
        if (auto head = read_follower_head(client_, channel_id, saved))
            return std::move(*head);
        return Error{Error::Kind::Refused, std::string(kFollowersError), true};
    });
}

Subscription HelixService::subscribe_follows(const std::function<std::string(UserId)>& body) {
    try {
        // Not known when the service could not be asked (a 5xx, a cut connection) as well as
        // when it refused: asked again after a wait either way.
        const auto moderator = token_user("Live follows: the signed-in user is not known");
        if (!moderator)
            return {"the signed-in user could not be looked up", false};
        const HttpReply reply =
            client_.post_json("/helix/eventsub/subscriptions", body(*moderator));
        if (reply.status / 100 == 2)
            return {};
        // A 401 comes after the sign-in's renewal was tried; 4xx refusals stay as they are.
        const bool lasting = reply.status / 100 == 4 && reply.status != 429;
        return {client_.error_text_of(reply), lasting};
    } catch (const StopRequested&) {
        throw; // the program is ending
    } catch (const std::exception& e) {
        return {e.what(), false}; // no answer: the connection was cut or timed out
    }
}

} // namespace lc
