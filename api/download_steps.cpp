#include "api/download_steps.h"

#include "api/web_channel.h"
#include "base/text.h"
#include "followers/follower_file.h"
#include "platform/file.h"

#include <algorithm>

namespace lc {

namespace {

// The progress text is kept within this many bytes.
constexpr std::size_t kProgressMaxBytes = 32767;

} // namespace

Result<Downloaded> download_result(int code) {
    if (code == kDownloadDone)
        return Downloaded{};
    Error error;
    error.kind = code == kDownloadRefused ? Error::Kind::Refused : Error::Kind::Unreadable;
    error.text = "the follower list could not be read";
    error.told = true;
    return error;
}

bool is_follower_login(std::string_view name) {
    return !name.empty() && name.size() <= kDownloadNameMaxBytes && is_login_name(name);
}

const foll_entry* foll_carried_from(const foll_list& saved, UserId user_id, std::string_view name,
                                    std::size_t& near) {
    if (const foll_entry* by_id = saved.find_id(user_id, near))
        return by_id;
    // A renamed follower is found by id above; a name match counts only for a saved line
    // that never had an id, or the comment of one follower could pass to another who took
    // over the name.
    if (saved.count_without_id() == 0)
        return nullptr;
    const foll_entry* by_name = foll_find(saved, name);
    return by_name && by_name->user_id == 0 ? by_name : nullptr;
}

DownloadSteps::DownloadSteps(FollowerDownload& d) : d_(d), trace_records_(d.trace_limit) {
    d_.follower_total = 0;
    observer().set_polling(false);
    foll_clr(d_.current_followers);
    if (d_.file_text)
        *d_.file_text = {};
    show("Loading Followers...");
}

DownloadSteps::~DownloadSteps() {
    write_queued();
}

void DownloadSteps::expect(std::int64_t total) {
    constexpr std::int64_t kMostReserved = 4'000'000;
    if (total <= 0)
        return;
    const auto expected = static_cast<std::size_t>(std::min(total, kMostReserved));
    d_.current_followers.reserve(expected);
    // A line with a follow date has some 45 bytes, and none has more than some 430: a text
    // that reaches its bound is never moved on the way.
    if (d_.file_text)
        d_.file_text->text.reserve(std::min(expected * 48, d_.file_text_limit + 512));
}

ServiceObserver& DownloadSteps::observer() {
    return d_.web.observer();
}

void DownloadSteps::show(std::string text) {
    progress_ = std::move(text);
    observer().show_progress(progress_);
    observer().keep_responsive();
}

std::string time_left_text(std::int64_t pages_left) {
    if (pages_left <= kRequestsPerMinute)
        return {};
    const std::int64_t minutes = (pages_left + kRequestsPerMinute - 1) / kRequestsPerMinute;
    return " (about " + std::to_string(minutes) + " minutes left)";
}

void DownloadSteps::dot() {
    if (progress_.size() < kProgressMaxBytes)
        progress_ += '.';
    ++pages_asked_;
    // The total is known from the first page on; this page is one of those left.
    const std::int64_t pages = (std::int64_t{d_.follower_total} + 99) / 100;
    const std::string left = time_left_text(pages - (pages_asked_ - pass_start_) + 1);
    observer().show_progress(left.empty() ? progress_ : progress_ + left);
    observer().keep_responsive();
}

const foll_entry& DownloadSteps::add(std::string_view name, UserId user_id,
                                     std::int64_t followed_at) {
    const foll_entry* before = foll_carried_from(d_.saved_followers, user_id, name, saved_near_);
    foll_entry& added = foll_create(d_.current_followers, name, user_id,
                                    before ? std::string_view(before->comment) : "");
    added.followed_at = followed_at > 0 ? followed_at : before ? before->followed_at : 0;
    // A text that has reached its bound is let go: one that misses records is never written,
    // and this one is no longer made (its line count stays behind the list's).
    if (d_.file_text && d_.file_text->lines + 1 == count()) {
        if (d_.file_text->text.size() < d_.file_text_limit) {
            foll_append_line(d_.file_text->text, added);
            ++d_.file_text->lines;
        } else {
            *d_.file_text = {};
        }
    }
    append_decimal(names_lines_, added.user_id);
    names_lines_ += ',';
    names_lines_ += added.name;
    names_lines_ += '\n';
    return added;
}

void DownloadSteps::flush_names() {
    if (!names_lines_.empty())
        d_.names_file.write(names_lines_);
    names_lines_.clear();
}

void DownloadSteps::trace(std::string_view url, std::string body) {
    // As append_trace_record makes it, with the answer taken over instead of copied.
    body.resize(up_to_nul(body).size());
    trace_records_.add(trace_record_head(url), std::move(body));
}

void DownloadSteps::write_queued() {
    if (!names_lines_.empty())
        d_.names_file.write(names_lines_);
    names_lines_.clear();
    trace_records_.write_out(
        [this](std::span<const std::string_view> records) { d_.trace_file.write(records); });
}

int DownloadSteps::finish() {
    return finish_with(std::to_string(count()) + " Follower loaded. Double " +
                       std::to_string(doubles_));
}

int DownloadSteps::finish_with(std::string text) {
    write_queued();
    show(std::move(text));
    if (skipped_ > 0)
        observer().show_note(std::to_string(skipped_) +
                             " followers left out: the service sent a name that is no "
                             "login or an id that is no number");
    d_.poll_countdown = 0; // the next tick polls at once
    observer().set_polling(true);
    return kDownloadDone;
}

int DownloadSteps::stop(std::string text, std::string_view status) {
    write_queued();
    show(std::move(text));
    observer().show_note(status);
    return kDownloadFailed;
}

} // namespace lc
