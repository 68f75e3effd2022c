// What the tray icon's tooltip says: the text is the program's, the icon the desktop's.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace lc {

// "Lumacast: CHANNEL", then the non-bot chatters of the latest poll ("12 chatters", or "no
// poll yet") and the local time of the latest whole sync ("last sync 14:05", or "not synced
// yet").
std::string tray_tooltip(std::string_view channel, std::optional<std::int32_t> chatters,
                         std::optional<std::time_t> last_sync);

} // namespace lc
