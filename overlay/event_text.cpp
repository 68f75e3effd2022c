#include "overlay/event_text.h"

#include "base/text.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace lc::overlay {

namespace {

using nlohmann::json;

std::string frame(std::string_view event, const json& data) {
    std::string text = "event: ";
    text += event;
    text += "\ndata: ";
    // Bytes that are no UTF-8 become U+FFFD rather than failing the whole event; control
    // characters, line breaks among them, are written as \u escapes, so the data stays one line.
    text += data.dump(-1, ' ', false, json::error_handler_t::replace);
    text += "\n\n";
    return text;
}

std::string name_value(std::string_view name) {
    return std::string(cut_utf8(name, kNameBytes));
}

} // namespace

std::string greeting_text() {
    return "retry: 3000\n\n";
}

std::string_view ping_text() {
    return ": ping\n\n";
}

std::string follow_text(std::string_view login, std::string_view display_name) {
    const json data = {{"login", name_value(login)},
                       {"name", name_value(display_name.empty() ? login : display_name)}};
    return frame("follow", data);
}

std::string wave_text(std::int64_t count) {
    return frame("wave", json{{"count", std::max<std::int64_t>(count, 1)}});
}

std::string state_text(std::optional<std::int64_t> count, std::string_view latest) {
    json data = {{"count", nullptr}, {"latest", name_value(latest)}};
    if (count)
        data["count"] = std::max<std::int64_t>(*count, 0);
    return frame("state", data);
}

} // namespace lc::overlay
