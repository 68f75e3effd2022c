// The chatter view, the same whichever service named the chatters: the table of names read
// last (fixed slots, so a poll allocates nothing per name), the moderators' and chatters'
// lines with their bot, not-following and comment marks, and the poll's status code.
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

// 0 for an answer of 500 bytes or more, 1 for a shorter one, 3 for an empty one.
int poll_status(std::string_view body);

} // namespace lc
