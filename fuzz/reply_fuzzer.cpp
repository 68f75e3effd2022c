// One reply of the service, read by every reader of replies: the key scan, the channel id
// lookup, the follower download (the reply answers each of its first requests), the chatter
// poll and the viewer count.
#include "api/channel_service.h"
#include "api/chatter_view.h"
#include "api/follower_download.h"
#include "api/url.h"
#include "api/v5/channel_id.h"
#include "api/v5/key_scan.h"
#include "api/v5/v5_chatters.h"
#include "api/v5/v5_followers.h"
#include "api/web_channel.h"
#include "base/text.h"
#include "followers/bot_list.h"
#include "fuzz_support.h"
#include "platform/file.h"

#include <memory>

namespace {

using namespace lc;
using lc::fuzz::NullScreen;
using lc::fuzz::ReplayHttpClient;

// Each key is looked for in the whole text on its own. A key that is not found is a valid result,
// so the checks apply only to what scan_string hands back.
void check_scans(std::string_view text) {
    for (std::string_view key : {"_id", "_total", "_cursor", "name", "viewers", "created_at"}) {
        if (auto found = scan_string(text, key)) {
            // This check has to come first, because it keeps the index text[found->end] below in
            // range. The end is the place of the closing quote: in the ten bytes "_id":"44" it is
            // 9, one less than the size.
            LC_FUZZ_CHECK(found->end < text.size());
            LC_FUZZ_CHECK(found->begin <= found->end);
            LC_FUZZ_CHECK(text[found->end] == '"');
            LC_FUZZ_CHECK(found->value.data() >= text.data() &&
                          found->value.data() + found->value.size() <= text.data() + text.size());
        }
        // The number is dropped: the call only has to return, whatever the text holds.
        scan_number(text, key);
    }
}

void check_follow_objects(std::string_view page) {
    std::size_t from = 0;
    foll_list current;
    const foll_list saved;
    while (auto object = foll_next_entry(page, from)) {
        // The new position must lie beyond the old one, which is what ends this loop: with at
        // least one byte used per object, it runs at most page.size() times.
        LC_FUZZ_CHECK(object->next > from && object->next <= page.size());
        foll_entry_name(object->text);
        // foll_add may return null for an object it does not take, so the name's length is checked
        // only on an entry that was added.
        if (const foll_entry* added = foll_add(current, saved, object->text))
            LC_FUZZ_CHECK(added->name.size() <= kDownloadNameMaxBytes);
        from = object->next;
    }
}

// Each block makes its own client, so that one reader cannot use up the replies meant for the
// next. Past its replies a client answers 500, and the readers meet that path too.
void run_readers(std::string_view body) {
    NullScreen screen;
    {
        ReplayHttpClient http(body, 1);
        WebChannel web(http, screen);
        // Starts at a value other than 0, so that the check in the handler proves getID itself set
        // the id to 0 before it threw.
        std::int64_t id = -1;
        try {
            const int found = getID(web, "vardo", id);
            LC_FUZZ_CHECK(found == 0 || found == 1);
        } catch (const BadReply&) {
            // only a reply that is no whole JSON object fails the lookup this way
            LC_FUZZ_CHECK(!json_closed(up_to_nul(body)));
            LC_FUZZ_CHECK(id == 0);
        }
    }
    {
        // Three pages with the same body, then a 500: a body whose cursor leads on to another page
        // cannot keep the download going for ever.
        ReplayHttpClient http(body, 3);
        WebChannel web(http, screen);
        File trace;
        File names;
        const foll_list saved;
        foll_list current;
        std::int32_t total = 0;
        std::int32_t countdown = 0;
        FollowerDownload d{web, trace, names, saved, current, total, countdown};
        try {
            const int result = getfollowers(d, 44, 0);
            LC_FUZZ_CHECK(result == kDownloadDone || result == kDownloadFailed ||
                          result == kDownloadRefused);
        } catch (const UrlTooLong&) {
            // a cursor too long for a request: refused, as it should be
        }
        // Stands after the handler so that it also covers a download cut short by UrlTooLong: the
        // entries gathered until then must keep to the same bound.
        LC_FUZZ_CHECK(current.count() <= static_cast<std::size_t>(kMaxFollowers) + 300);
    }
    {
        ReplayHttpClient http(body, 2);
        WebChannel web(http, screen);
        static const BotList bots;
        static const auto names = std::make_unique<chatter_table>();
        foll_list followers;
        foll_create(followers, "anna", 1, "a note");
        std::string view;
        std::int32_t count = -1;
        // The second pass gets the view and count the first one left behind, so online has to cope
        // with output variables that are already filled.
        for (bool hide_bots : {false, true}) {
            online(web, "vardo", bots, followers, hide_bots, *names, view, count);
            LC_FUZZ_CHECK(view.size() <= kChatterViewMaxBytes);
        }
        // A fresh client, since the polls above may have taken both replies of the other one.
        ReplayHttpClient stream_http(body, 1);
        WebChannel stream_web(stream_http, screen);
        getviewer(stream_web, 44);
        // The label is also made straight from the body, so its limit of 127 bytes is checked
        // whatever the request above did.
        if (auto label = viewer_label_text(body))
            LC_FUZZ_CHECK(label->size() <= 127);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = lc::fuzz::as_text(data, size);
    check_scans(body);
    check_follow_objects(body);
    run_readers(body);
    return 0;
}
