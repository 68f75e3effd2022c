// The account names whose chatters count as bots: built-in names at start, replaced by the
// lines of the bot file "<data dir>bots.txt" each time it is read.
#pragma once

#include "base/text.h"
#include "platform/file.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lc {

// The program's own chat nickname; it is a bot of its own list, so its connection never
// counts as a chatter.
inline constexpr std::string_view kChatNickname = "Glow_Meter";

// The built-in entries, in their order; the fourth is the program's own nickname.
extern const std::array<std::string_view, 17> default_bots;

class BotList {
public:
    BotList(); // holds default_bots

    // Letter case is ignored (login names are ASCII); blanks and every other byte count.
    bool contains(std::string_view name) const;
    std::size_t count() const { return entries_.size(); }
    const std::vector<std::string>& entries() const { return entries_; }

    void clear();
    // Appends an entry; duplicates are kept, as the file has them.
    void add(std::string_view name);

private:
    std::vector<std::string> entries_;
    std::unordered_set<std::string, AsciiNoCaseHash, AsciiNoCaseEqual> folded_;
};

std::string bot_file_path(const DataDir& dir);

// Replaces the entries by the lines of the bot file up to its first empty line, when the file
// exists and can be opened (read and write, unshared; it is never created). Otherwise the
// list keeps its entries and the result is false.
bool read_bot_file(BotList& bots, const DataDir& dir);

} // namespace lc
