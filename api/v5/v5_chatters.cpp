#include "api/v5/v5_chatters.h"

#include "api/url.h"
#include "api/v5/v5_followers.h"
#include "api/web_channel.h"
#include "base/text.h"

#include <charconv>

namespace lc {

namespace {

std::string_view decimal(std::int64_t value, char (&buffer)[24]) {
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec; // 24 bytes hold any 64-bit number
    return {buffer, static_cast<std::size_t>(end - buffer)};
}

} // namespace

std::optional<std::string_view> next_quoted(std::string_view text, std::size_t& pos) {
    const std::size_t open = text.find('"', pos);
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    pos = close + 1;
    return text.substr(open + 1, close - open - 1);
}

int read_name_array(std::string_view text, std::string_view name, chatter_table& names) {
    text = up_to_nul(text);
    std::string key;
    key.reserve(name.size() + 3);
    key += '"';
    key += name;
    key += "\":";
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return 0;
    const std::size_t open = text.find('[', at + key.size());
    if (open == std::string_view::npos)
        return 0;
    // The names stand between "[" and the first "]" behind it. The first name may begin
    // right behind "[" (the compact form) or after a line break (the indented form).
    std::string_view array = text.substr(open + 1);
    array = array.substr(0, array.find(']'));
    std::size_t pos = 0;
    int count = 0;
    while (static_cast<std::size_t>(count) < kChatterSlots) {
        const auto token = next_quoted(array, pos);
        if (!token)
            break;
        names.set(static_cast<std::size_t>(count), *token);
        ++count;
    }
    return count;
}

int build_chatter_view(std::string_view answer, const BotList& bots, const foll_list& followers,
                       bool hide_bots, chatter_table& names, std::string& view) {
    // One table serves both arrays: the moderators are written out before the chatters are
    // read over them.
    begin_chatter_view(view);
    const int moderators = read_name_array(answer, "moderators", names);
    append_moderator_lines(view, names, moderators, followers, "");
    const int chatters = read_name_array(answer, "viewers", names);
    return append_chatter_lines(view, names, chatters, bots, followers, hide_bots);
}

std::optional<std::string> viewer_label_text(std::string_view body) {
    if (body.size() <= 180)
        return std::nullopt;
    const std::size_t word = body.find("viewers");
    if (word == std::string_view::npos)
        return "err";
    const std::size_t colon = body.find(':', word);
    if (colon == std::string_view::npos)
        return "err";
    const std::size_t comma = body.find(',', colon + 1);
    if (comma == std::string_view::npos)
        return "err";
    return std::string(cut_utf8(body.substr(colon + 1, comma - colon - 1), 127));
}

int getviewer(WebChannel& web, UserId channel_id, std::string* label_out) {
    char id[24];
    const std::string url =
        web.api_url(std::string("/kraken/streams/") + std::string(decimal(channel_id, id)));
    std::string body; // a stream of its own: the shared reply buffers stay untouched
    if (!fetch(web.http(), web.observer(), url, "getviewer() ERROR", body)) {
        web.observer().show_viewers("0");
        if (label_out)
            label_out->assign(1, '0'); // (GCC 12 misreads an assignment of "0" here at -O2)
        return 3;
    }
    // A cut answer says nothing about the viewers: the label keeps what it showed.
    if (!body.empty() && !json_closed(body)) {
        web.observer().show_note("getviewer(): the answer was cut off; the viewer count is "
                                 "unchanged");
        return 3;
    }
    web.observer().show_viewers("0");
    std::string shown = "0";
    if (auto label = viewer_label_text(up_to_nul(body))) {
        web.observer().show_viewers(*label);
        shown = std::move(*label);
    }
    if (label_out)
        *label_out = std::move(shown);
    return poll_status(body);
}

int online(WebChannel& web, std::string_view channel_name, const BotList& bots,
           const foll_list& followers, bool hide_bots, chatter_table& names, std::string& view,
           std::int32_t& chatter_count_new) {
    const std::string url =
        web.chatter_url("/group/user/" + percent_encode(channel_name) + "/chatters?api_version=5");
    if (!web.request(url, "online() ERROR"))
        return 3;
    // A cut or empty list is no list: showing it would turn the view red and beep.
    if (!json_closed(up_to_nul(web.response_stream()))) {
        web.observer().show_note("online(): the chatter list was cut off; the view is "
                                 "unchanged");
        return 3;
    }
    web.observer().show_note("OK");
    const int status = poll_status(web.response_stream());
    web.copy_response();
    chatter_count_new =
        build_chatter_view(web.response_text(), bots, followers, hide_bots, names, view);
    web.observer().show_progress(view);
    web.observer().keep_responsive();
    return status;
}

} // namespace lc
