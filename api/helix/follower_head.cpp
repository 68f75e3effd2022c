#include "api/helix/follower_head.h"

#include "api/channel_service.h"
#include "api/download_steps.h"
#include "api/helix/helix_json.h"
#include "base/text.h"
#include "base/time_text.h"

namespace lc {

FollowerHead::FollowerHead(const foll_list& saved) : saved_(saved) {
    // Without a saved list there is nothing to stop at; without ids a follower cannot be
    // matched; without dates a follower who left and came back looks like the saved head, and
    // the new ones behind it would go unread.
    if (saved_.empty())
        undecided_ = true;
    for (const foll_entry& e : saved_)
        if (e.user_id <= 0 || e.followed_at <= 0) {
            undecided_ = true;
            break;
        }
}

void FollowerHead::total(std::optional<std::int64_t> total) {
    if (!total_)
        total_ = total;
}

void FollowerHead::row(std::string_view user_id, std::string_view login, std::int64_t followed_at) {
    if (undecided_)
        return;
    const auto id = parse_user_id(user_id);
    if (!id || !is_follower_login(login)) {
        undecided_ = true; // the whole download decides what to do with it
        return;
    }
    if (read_ids_.count(*id))
        return; // a page boundary that moved while the head was read
    const foll_entry* before = foll_find_id(saved_, *id);
    if (!before) {
        ++added_;
    } else if (!reached_) {
        if (followed_at > before->followed_at) {
            // Left and came back since the saved list: neither new nor lost, and the saved
            // list is still further down.
        } else if (followed_at == before->followed_at) {
            reached_ = true;
        } else {
            undecided_ = true; // an older date than saved: the head cannot tell why
            return;
        }
    }
    read_ids_.emplace(*id, read_.size());
    read_.push_back(Read{*id, std::string(login), followed_at});
}

FollowerHead::Step FollowerHead::end_page(bool last) {
    ++pages_;
    if (undecided_ || !total_)
        return Step::Whole;
    if (reached_) {
        const auto expected = static_cast<std::int64_t>(saved_.count() + added_);
        return *total_ == expected ? Step::Quiet : Step::Whole;
    }
    // The end of the list without the saved list: everyone saved has left, or the list moved.
    if (last || pages_ >= kMaxPages)
        return Step::Whole;
    return Step::More;
}

foll_list FollowerHead::list() const {
    foll_list out;
    out.reserve(saved_.count() + added_);
    for (const Read& r : read_) {
        const foll_entry* before = foll_find_id(saved_, r.id);
        foll_create(out, r.login, r.id, before ? std::string_view(before->comment) : "")
            .followed_at = r.followed_at;
    }
    for (const foll_entry& e : saved_)
        if (!read_ids_.count(e.user_id))
            foll_create(out, e.name, e.user_id, e.comment).followed_at = e.followed_at;
    return out;
}

std::optional<HeadRead> read_follower_head(helix::HelixClient& client, UserId channel_id,
                                           const foll_list& saved) {
    const std::string base =
        "/helix/channels/followers?broadcaster_id=" + std::to_string(channel_id) + "&first=100";
    FollowerHead head(saved);
    HeadRead result;
    std::string cursor;
    std::string body;
    for (;;) {
        const std::string query = cursor.empty() ? base : base + "&after=" + percent_encode(cursor);
        ++result.requests;
        if (!client.get(query, "getfollowers() ERROR", body))
            return std::nullopt;
        if (body.size() > helix::kMaxPageBytes)
            throw BadReply("GET " + client.url() + ": the page is over 10 MB");
        helix::PageInfo info;
        if (const helix::ReadError error = helix::read_follower_page(
                client.parser(), body, info,
                [&head](const helix::FollowRow& r) {
                    head.row(r.user_id, r.user_login, parse_rfc3339_utc(r.followed_at).value_or(0));
                });
            !error.empty())
            throw BadReply("GET " + client.url() + ": " + error);
        head.total(info.total);
        if (result.requests == 1)
            result.total = info.total.value_or(0);
        const FollowerHead::Step step = head.end_page(info.cursor.empty() || info.cursor == cursor);
        if (step == FollowerHead::Step::More) {
            cursor = std::move(info.cursor);
            continue;
        }
        result.step = step;
        result.added = head.added();
        if (step == FollowerHead::Step::Quiet)
            result.list = head.list();
        return result;
    }
}

} // namespace lc
