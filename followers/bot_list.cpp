/*
 * Keeps the bot names twice: a vector preserves order and repeats for display and counting, and a
 * case-blind set answers lookups. Both change together in add() and clear().
 */
#include "followers/bot_list.h"

#include "base/text.h"
#include "followers/line_reader.h"

namespace lc {

// Widely used chat bot and viewer-list crawler accounts of the service.
const std::array<std::string_view, 17> default_bots = {
    "Nightbot", "Moobot",        "StreamElements",   kChatNickname,    "Streamlabs",   "Fossabot",
    "Wizebot",  "Sery_Bot",      "SoundAlerts",      "PhantomBot",     "DeepBot",      "Botisimo",
    "CoeBot",   "CommanderRoot", "Anotherttvviewer", "StreamHoundBot", "Pretzelrocks",
};

BotList::BotList() {
    for (std::string_view name : default_bots)
        add(name);
}

bool BotList::contains(std::string_view name) const {
    return folded_.find(name) != folded_.end();
}

void BotList::clear() {
    entries_.clear();
    folded_.clear();
}

void BotList::add(std::string_view name) {
    entries_.emplace_back(name);
    folded_.emplace(name);
}

std::string bot_file_path(const DataDir& dir) {
    return dir.file("bots.txt");
}

bool read_bot_file(BotList& bots, const DataDir& dir) {
    // Opening comes before clearing, so a failed open leaves the current names in force.
    File file = File::open_unshared(bot_file_path(dir), File::Mode::OpenExisting);
    if (!file.is_open())
        return false;
    bots.clear();
    LineReader reader(file);
    // An empty line and the end of the file both stop the loop: "A", "", "B" loads only A, and an
    // empty file leaves no bots.
    for (std::string_view line = reader.ReadLine(); !line.empty(); line = reader.ReadLine())
        bots.add(line);
    return true;
}

} // namespace lc
