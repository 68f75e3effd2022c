#include "app/main/mailto.h"

#include "base/text.h"

namespace lc {

namespace {

constexpr std::size_t kMaxMailtoBytes = 1023;

} // namespace

std::string mailto_text(std::string_view address, std::string_view subject) {
    std::string out = "mailto:" + std::string(address) + "?subject=";
    if (out.size() >= kMaxMailtoBytes)
        return out.substr(0, kMaxMailtoBytes);
    const std::size_t room = kMaxMailtoBytes - out.size();
    // Encoding grows the text; cut the subject (whole characters) until it fits.
    std::string_view fitting = cut_utf8(subject, room);
    std::string encoded = percent_encode(fitting);
    while (encoded.size() > room) {
        fitting = cut_utf8(fitting, fitting.size() - 1);
        encoded = percent_encode(fitting);
    }
    return out + encoded;
}

} // namespace lc
