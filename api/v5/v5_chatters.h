// The first API's chatter and viewer poll: who is in the channel's chat right now (the
// chatter list, read by key scan), and how many watch the stream. `online` rebuilds the
// chatter view from the chatter list; `getviewer` shows the stream's viewer count.
#pragma once

#include "api/chatter_view.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lc {

class WebChannel;

// The next double-quoted token at or behind `pos`, and `pos` moved behind its closing quote;
// nothing when no quote follows, or the token has no closing quote. A backslash has no
// special meaning.
std::optional<std::string_view> next_quoted(std::string_view text, std::size_t& pos);

// Reads the strings of the array "name" of `text` into `names` from slot 0 on and returns
// how many it read (at most kChatterSlots; further names are not read). No such key, no "["
// behind it, or an empty array give 0 and leave `names` alone. The names end at the first
// "]" behind the "[", or at the end of a cut-off text; a name without its closing quote ends
// the reading.
int read_name_array(std::string_view text, std::string_view name, chatter_table& names);

// Builds the chatter view of a chatter-list answer into `view` and returns the number of
// chatters that are no hidden bots. `names` is the working table.
int build_chatter_view(std::string_view answer, const BotList& bots, const foll_list& followers,
                       bool hide_bots, chatter_table& names, std::string& view);

// What the viewer label shows for a stream answer: nothing (it keeps "0") for an answer of
// 180 bytes or fewer; "err" when the word viewers is missing or has no colon and comma behind
// it; otherwise the raw text between that colon and the next comma, cut to 127 bytes.
std::optional<std::string> viewer_label_text(std::string_view body);

// Stream request for `channel_id`: the viewer label shows "0", then the count. Status code as
// poll_status, 3 after an HTTP error (shown with "getviewer() ERROR").
// `label`, when given, receives what the label shows after the poll.
int getviewer(WebChannel& web, UserId channel_id, std::string* label = nullptr);

// Chatter request for `channel_name`: "OK" in status panel 1, the chatter view in the text
// view, the count in `chatter_count_new`, then one pass of the message loop. After an HTTP
// error (shown with "online() ERROR") nothing else changes and the result is 3.
int online(WebChannel& web, std::string_view channel_name, const BotList& bots,
           const foll_list& followers, bool hide_bots, chatter_table& names, std::string& view,
           std::int32_t& chatter_count_new);

} // namespace lc
