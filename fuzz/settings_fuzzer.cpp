// The settings file as a user may edit it. Every key reads as something or its default, and
// a write changes the key written and nothing else that can be read.
#include "app/settings.h"
#include "fuzz_support.h"

#include <array>
#include <string>

namespace {

using namespace lc;

struct Key {
    std::string_view section;
    std::string_view key;
};

// The program's own keys, and a few that share names across sections.
constexpr std::array<Key, 9> kKeys{{{"CHANNEL", "NAME"},
                                    {"SCREEN", "left"},
                                    {"SCREEN", "top"},
                                    {"SOUND", "Status"},
                                    {"SOUND", "Chat"},
                                    {"BOTS", "HIDE"},
                                    {"a", "k"},
                                    {"b", "k"},
                                    {"", "k"}}};

std::array<std::string, kKeys.size()> read_all(const IniFile& ini) {
    std::array<std::string, kKeys.size()> values;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        values[i] = ini.ReadString(kKeys[i].section, kKeys[i].key, "\x01missing");
        std::int32_t number = 0;
        const bool is_number = parse_ini_integer(values[i], number);
        const std::int32_t read = ini.ReadInteger(kKeys[i].section, kKeys[i].key, -7);
        LC_FUZZ_CHECK(!is_number || read == number);
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto& scratch = fuzz::ScratchDir::get();
    // The first byte picks the key to write; the rest is the file.
    const std::size_t written = data[0] % kKeys.size();
    scratch.write("Lumacast.INI", fuzz::as_text(data + 1, size - 1));
    IniFile ini(scratch.dir() + "Lumacast.INI");

    auto expected = read_all(ini);
    const std::string value = "v" + std::to_string(size);
    ini.WriteString(kKeys[written].section, kKeys[written].key, value);
    expected[written] = value;
    LC_FUZZ_CHECK(read_all(ini) == expected);
    return 0;
}
