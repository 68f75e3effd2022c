#include "api/channel_service.h"

#include "base/text.h"

namespace lc {

std::optional<ApiKind> parse_api_kind(std::string_view text) {
    if (equals_ascii_nocase(text, "helix"))
        return ApiKind::Helix;
    if (equals_ascii_nocase(text, "v5"))
        return ApiKind::V5;
    return std::nullopt;
}

std::string_view api_kind_name(ApiKind kind) {
    return kind == ApiKind::Helix ? "helix" : "v5";
}

} // namespace lc
