/*
 * Builds three lines of text from its arguments alone, with a fallback phrase where the count or
 * time is missing.
 */
#include "app/main/tray_text.h"

namespace lc {

std::string tray_tooltip(std::string_view channel, std::optional<std::int32_t> chatters,
                         std::optional<std::time_t> last_sync) {
    std::string text = "Lumacast: " + std::string(channel) + "\n";
    if (chatters)
        text += std::to_string(*chatters) + (*chatters == 1 ? " chatter" : " chatters");
    else
        text += "no poll yet";
    text += "\n";
    std::tm local{};
    char clock[8] = {};
    // The test order keeps an empty time from being dereferenced; a time that cannot be converted
    // also reads "not synced yet".
    if (last_sync && localtime_r(&*last_sync, &local) &&
        std::strftime(clock, sizeof clock, "%H:%M", &local) > 0)
        text += "last sync " + std::string(clock);
    else
        text += "not synced yet";
    return text;
}

} // namespace lc
