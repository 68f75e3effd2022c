/*
 * Stores chatter names in the table's slots and turns them into the view's text. A caller empties
 * the view, then appends the moderators' part and the chatters' part, each from slots 0 to count -
 * 1. Both parts write through ViewText, so the size bound is kept line by line.
 */
#include "api/chatter_view.h"

#include "base/text.h"

#include <charconv>

namespace lc {

namespace {

constexpr std::string_view kDashes = "----------------------------";

// Appends to the view only while it stays within kChatterViewMaxBytes; a line that does not
// fit is left out whole.
class ViewText {
public:
    explicit ViewText(std::string& text) : text_(text) {}
    void line(std::initializer_list<std::string_view> pieces) {
        std::size_t size = 0;
        for (auto p : pieces)
            size += p.size();
        // The pieces are summed first so that no line is half written. At 99990 bytes a 12-byte
        // line is dropped, yet a later one of 9 bytes still fits.
        if (text_.size() + size > kChatterViewMaxBytes)
            return;
        for (auto p : pieces)
            text_ += p;
    }

private:
    std::string& text_;
};

// The result points into `buffer`: it is good only while the buffer lives and is not reused, so a
// line with two numbers needs two buffers.
std::string_view decimal(std::int64_t value, char (&buffer)[24]) {
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec; // 24 bytes hold any 64-bit number
    return {buffer, static_cast<std::size_t>(end - buffer)};
}

} // namespace

// No terminator is stored, the length alone ends the text; `slot` must be below kChatterSlots.
void chatter_table::set(std::size_t slot, std::string_view name) {
    const std::string_view cut = cut_utf8(up_to_nul(name), kChatterNameMaxBytes);
    cut.copy(texts_[slot].data(), cut.size());
    lengths_[slot] = static_cast<std::uint8_t>(cut.size());
}

void begin_chatter_view(std::string& view) {
    view.clear();
    // With the whole bound reserved here, the appends that follow never move the text.
    view.reserve(kChatterViewMaxBytes);
}

void append_moderator_lines(std::string& view, const chatter_table& names, int count,
                            const foll_list& followers, std::string_view heading_note) {
    ViewText out(view);
    char n1[24];
    out.line({"Moderators: ", decimal(count, n1), heading_note, "\n", kDashes, "\n"});
    for (int i = 0; i < count; ++i) {
        const std::string_view name = names[static_cast<std::size_t>(i)];
        const foll_entry* f = foll_find(followers, name);
        if (f && !f->comment.empty())
            out.line({name, " * ", f->comment, " *", "\n"});
        else
            out.line({name, "\n"});
    }
}

int append_chatter_lines(std::string& view, const chatter_table& names, int count,
                         const BotList& bots, const foll_list& followers, bool hide_bots) {
    ViewText out(view);
    char n1[24];
    char n2[24];
    if (count == 0) {
        out.line({"\nChatters: 0"});
        return 0;
    }
    // Counted in a pass of its own because the heading comes before the lines. Of 10 names with 3
    // bots it says 7 and 3 when bots are hidden, but 10 and 0 when they are shown, where each bot
    // is only marked.
    int hidden = 0;
    if (hide_bots) {
        for (int i = 0; i < count; ++i)
            hidden += bots.contains(names[static_cast<std::size_t>(i)]) ? 1 : 0;
    }
    out.line({"\nChatters: ", decimal(count - hidden, n1), "   Bots: ", decimal(hidden, n2), "\n",
              kDashes, "\n"});
    for (int i = 0; i < count; ++i) {
        const std::string_view name = names[static_cast<std::size_t>(i)];
        const bool bot = bots.contains(name);
        if (bot && hide_bots)
            continue;
        const foll_entry* f = foll_find(followers, name);
        const std::string_view bot_mark = bot ? " | BOT" : "";
        if (!f)
            out.line({name, bot_mark, " (NOF)", "\n"});
        else if (!f->comment.empty())
            out.line({name, bot_mark, " | ", f->comment, "\n"});
        else
            out.line({name, bot_mark, "\n"});
    }
    return count - hidden;
}

int poll_status(std::string_view body) {
    if (body.empty())
        return 3;
    return body.size() >= 500 ? 0 : 1;
}

} // namespace lc
