// The chatter and viewer poll: who is in the channel's chat right now, and how many watch
// the stream. `online` rebuilds the chatter view from the chatter list; `getviewer` shows the
// stream's viewer count.
#pragma once

#include "followers/bot_list.h"
#include "followers/follower_list.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lc {

class WebChannel;

inline constexpr std::size_t kChatterSlots = 8192;
inline constexpr std::size_t kChatterNameMaxBytes = 127;
// The chatter view holds at most this many bytes of text; lines that would pass it are left
// out (the counts still cover every chatter).
inline constexpr std::size_t kChatterViewMaxBytes = 99999;

// The names of the array read last, in fixed slots: a poll allocates nothing per name.
class chatter_table {
public:
    // Provided, so that even a value-initialised table (make_unique) leaves the texts alone.
    chatter_table() {}
    chatter_table(const chatter_table&) = delete;
    chatter_table& operator=(const chatter_table&) = delete;

    std::size_t size() const { return kChatterSlots; }
    std::string_view operator[](std::size_t slot) const {
        return {texts_[slot].data(), lengths_[slot]};
    }
    // Stores `name` cut to kChatterNameMaxBytes (never inside a UTF-8 character).
    void set(std::size_t slot, std::string_view name);

private:
    // A slot's text is read only up to its length: the texts are left uninitialised, so the
    // megabyte of slots costs memory only as far as names are stored.
    std::array<std::uint8_t, kChatterSlots> lengths_{};
    std::array<std::array<char, kChatterNameMaxBytes>, kChatterSlots> texts_;
    static_assert(kChatterNameMaxBytes <= 255, "a length fits a byte");
};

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

// The chatter view in its three steps, the same whichever service named the chatters: an
// empty view, the moderators' heading (with `heading_note` behind the count, for a list known
// to be partial) and lines, then the chatters' heading and lines. The view stays within
// kChatterViewMaxBytes; a line that would pass it is left out. append_chatter_lines returns
// the number of chatters that are no hidden bots.
void begin_chatter_view(std::string& view);
void append_moderator_lines(std::string& view, const chatter_table& names, int count,
                            const foll_list& followers, std::string_view heading_note);
int append_chatter_lines(std::string& view, const chatter_table& names, int count,
                         const BotList& bots, const foll_list& followers, bool hide_bots);

// Builds the chatter view of a chatter-list answer into `view` and returns the number of
// chatters that are no hidden bots. `names` is the working table.
int build_chatter_view(std::string_view answer, const BotList& bots, const foll_list& followers,
                       bool hide_bots, chatter_table& names, std::string& view);

// What the viewer label shows for a stream answer: nothing (it keeps "0") for an answer of
// 180 bytes or fewer; "err" when the word viewers is missing or has no colon and comma behind
// it; otherwise the raw text between that colon and the next comma, cut to 127 bytes.
std::optional<std::string> viewer_label_text(std::string_view body);

// 0 for an answer of 500 bytes or more, 1 for a shorter one, 3 for an empty one.
int poll_status(std::string_view body);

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
