/*
 * Turns sync and poll results into small text files, all through write(), which remembers the last
 * text stored under each name and skips an equal one. That memory starts empty, so the first text
 * for each name goes to disk whatever the file held before.
 */
#include "overlay/overlay_files.h"

#include "platform/file.h"

#include <algorithm>

namespace lc {

OverlayFiles::OverlayFiles(std::string folder, std::function<void(std::string_view)> report)
    : folder_(std::move(folder)), report_(std::move(report)) {
    if (!folder_.empty() && folder_.back() != '/')
        folder_ += '/';
}

void OverlayFiles::write(const std::string& name, const std::string& text) {
    if (!enabled())
        return;
    auto it = written_.find(name);
    if (it != written_.end() && it->second == text)
        return; // unchanged: the broadcasting software need not redraw
    // A text that failed is not put in written_, so the next call with it tries again; failing_
    // keeps a run of failures to one report.
    if (const Status written = replace_file_atomically(folder_ + name, text); !written) {
        if (!failing_ && report_)
            report_("Overlay files not written: " + written.error());
        failing_ = true;
        return;
    }
    if (failing_ && report_)
        report_("Overlay files written again to " + folder_);
    failing_ = false;
    written_[name] = text;
}

void OverlayFiles::after_sync(const foll_list& followers, std::int64_t total,
                              std::size_t new_followers) {
    session_follows_ += new_followers;
    std::string latest;
    std::string five;
    std::size_t n = 0;
    // A list shorter than five gives as many lines as it has, and an empty one leaves both texts
    // empty.
    for (const foll_entry& e : followers) {
        if (n == 0)
            latest = e.name;
        five += e.name + '\n';
        if (++n == 5)
            break;
    }
    write("latest_follower.txt", latest);
    write("latest_followers.txt", five);
    write("follower_count.txt", std::to_string(std::max<std::int64_t>(total, 0)));
    write("session_follows.txt", std::to_string(session_follows_));
}

void OverlayFiles::after_poll(std::int32_t chatters, std::optional<std::int64_t> viewers) {
    write("chatter_count.txt", std::to_string(std::max(chatters, 0)));
    // An unknown viewer count leaves the file at its last number.
    if (viewers)
        write("viewer_count.txt", std::to_string(*viewers));
}

} // namespace lc
