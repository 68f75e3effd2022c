// The version block reader: an executable image searched for the version section, and the
// version data of that section read for the caption.
#include "app/main/caption.h"
#include "fuzz_support.h"
#include "platform/version_info.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    if (const auto section = lc::find_elf_section(bytes, ".lumacast_version")) {
        LC_FUZZ_CHECK(section->offset <= size && section->size <= size - section->offset);
        lc::caption_from_version_data(bytes.subspan(section->offset, section->size));
    }

    // The same bytes as version data of their own.
    lc::caption_from_version_data(bytes);
    for (std::string_view key : {"ProductName", "FileVersion", "CompanyName"}) {
        if (const auto at = lc::find_version_value(bytes, key)) {
            LC_FUZZ_CHECK(*at < size);
            LC_FUZZ_CHECK(lc::version_text_at(bytes, *at).size() <= size - *at);
        }
    }
    return 0;
}
