/*
 * Builds the caption by a plain byte search. The size of the version block is asked first, then
 * the block is read into a buffer of that size and copied, and a large one is narrowed to one byte
 * per character. Three keys are then looked up in that copy and their values joined behind fixed
 * lead texts. A failure at any step gives the error text in place of the whole caption.
 */
#include "app/main/caption.h"

#include "platform/version_info.h"

#include <algorithm>
#include <vector>

namespace lc {
namespace {

std::string error_text(std::uint32_t size) {
    return "Could not access Versionsinfo. [Size " + std::to_string(size) + "]";
}

// Narrowed data holds the low bytes of UTF-16 characters, which are Latin-1 code points;
// the caption is UTF-8, so they are converted. Data searched unchanged is 8-bit text
// already and is taken as it is.
void append_value(std::string& text, std::string_view value, bool narrowed) {
    if (!narrowed) {
        text += value;
        return;
    }
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            text += c;
        } else {
            // Two bytes carry the eight bits: 0xA9 becomes 0xC2 0xA9.
            text += char(0xC0 | (b >> 6));
            text += char(0x80 | (b & 0x3F));
        }
    }
}

} // namespace

std::optional<std::size_t> find_version_value(std::span<const std::uint8_t> data,
                                              std::string_view key) {
    // Signed, so a key longer than the data makes the bound negative and the loop does not run.
    const auto length = std::ptrdiff_t(data.size());
    const auto n = std::ptrdiff_t(key.size());
    for (std::ptrdiff_t i = 0; i < length - n; ++i) {
        if (!std::equal(key.begin(), key.end(), data.begin() + i,
                        [](char k, std::uint8_t d) { return std::uint8_t(k) == d; }))
            continue;
        // At most `length`, since i + n < length; the check below catches that case before a read.
        auto p = i + n + 1;
        while (p < length && data[std::size_t(p)] == 0)
            ++p;
        if (p >= length)
            return std::nullopt;
        return std::size_t(p);
    }
    return std::nullopt;
}

std::string_view version_text_at(std::span<const std::uint8_t> data, std::size_t pos) {
    if (pos >= data.size())
        return {};
    const auto rest = data.subspan(pos);
    const auto end = std::find(rest.begin(), rest.end(), std::uint8_t(0));
    // The view points into `data` and is valid only as long as those bytes are.
    return {reinterpret_cast<const char*>(rest.data()), std::size_t(end - rest.begin())};
}

std::string caption_from_version_data(std::span<const std::uint8_t> data) {
    auto size = std::uint32_t(data.size());
    // A zero-filled block twice the reported size, so narrowing reads zeros past the data.
    std::vector<std::uint8_t> block(std::size_t(size) * 2, 0);
    std::copy(data.begin(), data.end(), block.begin());

    const bool narrowed = size > narrowing_threshold;
    if (narrowed) {
        // Ascending order lets this run in place: the source index 2 * j is never behind the
        // target j.
        for (std::size_t j = 0; j < size; ++j)
            block[j] = block[2 * j];
        // From here on the error text shows the halved size: 1200 reported bytes give "[Size
        // 600]".
        size /= 2;
    }
    const std::span<const std::uint8_t> searched(block.data(), size);

    struct Piece {
        std::string_view key;
        std::string lead;
    };
    // This order is the caption's alone; each search starts again at the front of the data.
    const Piece pieces[] = {
        {"ProductName", ""},
        {"FileVersion", "  Version "},
        {"CompanyName", "    " + std::string(copyright_notice)},
    };
    std::string text;
    for (const Piece& piece : pieces) {
        const auto pos = find_version_value(searched, piece.key);
        if (!pos)
            return error_text(size); // every partial text is replaced
        text += piece.lead;
        append_value(text, version_text_at(searched, *pos), narrowed);
    }
    return text;
}

std::string getversion(const std::string& executable_path) {
    std::uint32_t handle = 0;
    const std::uint32_t size = GetFileVersionInfoSizeA(executable_path, handle);
    if (size == 0)
        return error_text(0);
    std::vector<std::uint8_t> data(size, 0);
    if (!GetFileVersionInfoA(executable_path, handle, data))
        return error_text(size);
    return caption_from_version_data(data);
}

} // namespace lc
