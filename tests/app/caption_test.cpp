/*
 * Tests how a program's caption is put together from the version data in its executable, from a
 * raw byte search up to reading a real file. The helpers build a list of strings, turn it into a
 * UTF-16 block and enlarge it to the size Windows reports. The caption code then narrows data
 * above 1180 bytes to 8 bits, looks up three keys and joins their values. If a key is not found,
 * the result is an error text with the size of the data that was searched, so many cases check the
 * size as well as the failure.
 */
#include "app/main/caption.h"
#include "platform/version_info.h"
#include "support/elf_image.h"
#include "support/temp_dir.h"
#include "tools/versionblock/version_block.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace lc {
namespace {

using namespace std::string_literals;
using versionblock::StringEntry;

// The view carries its length, so zero bytes inside a literal written with the s suffix are copied
// too.
std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// `size` is the count after any narrowing: data of 1181 bytes that fails is reported as 590.
std::string error_text(std::size_t size) {
    return "Could not access Versionsinfo. [Size " + std::to_string(size) + "]";
}

const std::string notice(copyright_notice);

// The entries a resource compiler writes for a typical program, in its usual order.
std::vector<StringEntry> relay_strings() {
    return {{"CompanyName", "Acme"},
            {"FileDescription", "Relay chat bridge"},
            {"FileVersion", "2.1.0.3"},
            {"InternalName", "relay"},
            {"LegalCopyright", "\u00A9 2025 Acme"},
            {"OriginalFilename", "relay.exe"},
            {"ProductName", "Relay"},
            {"ProductVersion", "2.1.0.3"}};
}

// Works on its own copy of the list. No value removes the whole entry, while an empty string keeps
// the key with nothing behind it; the two give different captions.
std::vector<StringEntry> with(std::vector<StringEntry> strings, std::string_view key,
                              std::optional<std::string> value) {
    for (auto it = strings.begin(); it != strings.end(); ++it) {
        if (it->key == key) {
            if (value)
                it->value = *value;
            else
                strings.erase(it);
            // Leaving the loop here is required after the erase, which invalidates the iterator.
            break;
        }
    }
    return strings;
}

// The VS_VERSIONINFO block alone (UTF-16), as it lies in the executable.
std::vector<std::uint8_t> block16(const std::vector<StringEntry>& strings) {
    versionblock::VersionBlockInput in;
    in.file_version = in.product_version = {2, 1, 0, 3};
    in.strings = strings;
    return versionblock::build_version_block(in);
}

// The version data as Windows reports it: the block and as much zero room again, plus 4.
std::vector<std::uint8_t> reported16(const std::vector<StringEntry>& strings) {
    return versionblock::as_reported_version_data(block16(strings));
}

// Only lengthens data when `size` is at least the present size; a smaller one would cut the end
// off.
std::vector<std::uint8_t> zero_padded(std::vector<std::uint8_t> data, std::size_t size) {
    data.resize(size, 0);
    return data;
}

// The three keys and values as 8-bit text, each zero-terminated.
const std::string relay8 = "ProductName\0Relay\0FileVersion\0"
                           "2.1.0.3\0CompanyName\0Acme\0"s;

TEST(FindVersionValue, BoundsAndSkips) {
    struct Case {
        std::string data;
        std::string_view key;
        std::optional<std::size_t> pos;
    };
    // The position is that of the first value byte. In the "ab" case the key fills bytes 2 to 12,
    // byte 13 is skipped whatever it holds, 14 and 15 are skipped as zeros, and the value starts
    // at 16.
    const Case cases[] = {
        {"", "ProductName", std::nullopt},
        {"ProductName", "ProductName", std::nullopt},    // length - n is 0: nothing searched
        {"ProductName\0"s, "ProductName", std::nullopt}, // only the byte after the key
        {"ProductName\0R"s, "ProductName", 12},
        {"ProductNameXRelay", "ProductName", 12}, // the byte after the key is skipped
        {"ab"
         "ProductName\0\0\0Relay"s,
         "ProductName", 16},                                    // and then every zero byte
        {"productname\0Relay"s, "ProductName", std::nullopt},   // case counts
        {"ProductName\0A\0ProductName\0B"s, "ProductName", 12}, // the first occurrence wins
        {"xProductNam", "ProductName", std::nullopt},
        {"ProductName\0\0\0\0"s, "ProductName", std::nullopt}, // only zeros up to the end
    };
    for (const auto& c : cases) {
        // An exact-size copy: a skip past the end would be caught.
        const auto data = bytes(c.data);
        EXPECT_EQ(find_version_value(data, c.key), c.pos) << '"' << c.data << '"';
    }
}

TEST(VersionTextAt, StopsAtZeroOrAtTheEnd) {
    // Six bytes: "A" at 0, a zero at 1 and "Acme" from 2 to 5. Position 6 is therefore just past
    // the end and 60 far beyond it; both must give empty text.
    const auto data = bytes("A\0Acme"s);
    EXPECT_EQ(version_text_at(data, 0), "A");
    EXPECT_EQ(version_text_at(data, 2), "Acme"); // no terminating zero: cut at the end
    EXPECT_EQ(version_text_at(data, 6), "");
    EXPECT_EQ(version_text_at(data, 60), "");
}

TEST(CaptionFromVersionData, Cases) {
    const std::string relay = "Relay  Version 2.1.0.3    " + notice + "Acme";
    const auto relay16 = reported16(relay_strings());
    const auto plain16 = block16(relay_strings());
    const auto no_company = reported16(with(relay_strings(), "CompanyName", std::nullopt));
    const auto no_product = reported16(with(relay_strings(), "ProductName", std::nullopt));
    // These three checks keep the fixtures on their intended side of the 1180-byte limit. If a
    // changed string moved one across, its case below would test the other branch.
    ASSERT_GT(no_product.size(), 1180u);
    ASSERT_GT(relay16.size(), 1180u);
    ASSERT_LE(plain16.size(), 1180u);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::string caption;
    };
    // The limit is tested from both sides with both widths. At 1180 bytes the data is searched as
    // it is, so 8-bit keys are found and UTF-16 keys, with a zero between their letters, are not.
    // At 1181 it is the other way round, and the size halves to 590. The 48 further down is a size
    // without halving: 12 + 6 + 12 + 4 bytes up to CompanyName, then 11 letters and 3 zeros.
    const Case cases[] = {
        {"no version data", {}, error_text(0)},
        {"16-bit data as reported", relay16, relay},
        {"8-bit data of exactly 1180 bytes is searched unchanged", zero_padded(bytes(relay8), 1180),
         relay},
        {"8-bit data of 1181 bytes is narrowed and loses its keys",
         zero_padded(bytes(relay8), 1181), error_text(590)},
        {"16-bit data at or below 1180 bytes is not narrowed", plain16, error_text(plain16.size())},
        {"16-bit data of exactly 1180 bytes", zero_padded(plain16, 1180), error_text(1180)},
        {"16-bit data of 1181 bytes", zero_padded(plain16, 1181), relay},
        {"no CompanyName: no partial text, the halved size", no_company,
         error_text(no_company.size() / 2)},
        {"no ProductName", no_product, error_text(no_product.size() / 2)},
        // The skip over zero bytes runs on into the next entry, FileDescription: the low
        // bytes of its length (76), value length (18) and type (1), then its key.
        {"empty CompanyName", reported16(with(relay_strings(), "CompanyName", "")),
         "Relay  Version 2.1.0.3    " + notice +
             "L\x12\x01"
             "FileDescription"},
        {"non-ASCII company name (Latin-1 after narrowing, shown as UTF-8)",
         reported16(with(relay_strings(), "CompanyName", "M\u00FCller & S\u00F6hne")),
         "Relay  Version 2.1.0.3    " + notice + "M\u00FCller & S\u00F6hne"},
        {"8-bit key at the end with only zeros after it",
         bytes("ProductName\0Relay\0FileVersion\0"
               "2.1\0CompanyName\0\0\0"s),
         error_text(48)},
        {"8-bit value at the end without a terminating zero",
         bytes("ProductName\0Relay\0FileVersion\0"
               "2.1\0CompanyName\0Acme"s),
         "Relay  Version 2.1    " + notice + "Acme"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(caption_from_version_data(c.data), c.caption) << c.what;
}

TEST(Getversion, ReadsTheExecutableFile) {
    test::TempDir tmp;
    // Goes through a string built from the iterator pair, since the image contains zero bytes.
    const auto write_image = [&](const std::string& name, const test::ElfImageFixture& img) {
        tmp.write(name, std::string(img.bytes.begin(), img.bytes.end()));
    };
    write_image("relay", test::make_elf_image(
                             {{".text", {0xC3}},
                              {std::string(version_section_name), reported16(relay_strings())}}));
    // The same image without the version section, so that the missing section alone makes the
    // difference.
    write_image("plain", test::make_elf_image({{".text", {0xC3}}}));
    tmp.write("script", "#!/bin/sh\n");

    EXPECT_EQ(getversion(tmp.file("relay")), "Relay  Version 2.1.0.3    " + notice + "Acme");
    // An ELF file without the section, a file that is no ELF image and a path that does not exist
    // all end as empty version data, not as an exception.
    for (const char* none : {"plain", "script", "missing"})
        EXPECT_EQ(getversion(tmp.file(none)), error_text(0)) << none;
    // The test program itself has no version data. The link is resolved first, so getversion gets
    // the real path.
    EXPECT_EQ(getversion(std::filesystem::read_symlink("/proc/self/exe")), error_text(0));
}

// The company this build folder was configured with.
std::optional<std::string> configured_company() {
    // A cache that cannot be opened yields no lines and so no value. An entry with nothing after
    // the equals sign yields an empty string, which still counts as found.
    std::ifstream cache(LUMACAST_BINARY_DIR "/CMakeCache.txt");
    const std::string prefix = "LUMACAST_COMPANY:STRING=";
    for (std::string line; std::getline(cache, line);) {
        if (line.starts_with(prefix))
            return line.substr(prefix.size());
    }
    return std::nullopt;
}

TEST(Getversion, CaptionOfTheProgram) {
    const std::string program = LUMACAST_BINARY_DIR "/lumacast";
    // Without this check a missing program would look like one without version data and fail with
    // size 0.
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << program << " is not built in this build folder";
    // The company is a build setting, so it is read from the cache; the product name and version
    // below are fixed and must follow any change to the program's own.
    const auto company = configured_company();
    ASSERT_TRUE(company) << "LUMACAST_COMPANY not in the CMake cache";
    EXPECT_EQ(getversion(program), "Lumacast  Version 0.1.0.0    " + notice + *company);
}

} // namespace
} // namespace lc
