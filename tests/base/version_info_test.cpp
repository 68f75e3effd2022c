/*
 * Checks version data on its way from a generated block, through a section of an ELF file, back to
 * its single fields. The section finder is run on small images built in memory, whole, cut short
 * or with one header field changed. The file calls then read such images from disk, first for the
 * size and then for the bytes. Generated blocks are walked by a separate reader, parse_node under
 * parse_version_data, so the generator is not judged by its own code. The last test joins both
 * halves by reading the built program and walking what it holds.
 */
#include "platform/version_info.h"
#include "support/elf_image.h"
#include "support/temp_dir.h"
#include "tools/versionblock/version_block.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>

namespace lc {
namespace {

using test::ElfImageFixture;
using test::make_elf_image;
using test::put_le;
using test::TempDir;

// Has a zero in the middle and an odd length, so code that treated it as a C string or rounded its
// size would show up.
const std::vector<std::uint8_t> payload = {'v', 'e', 'r', 0, 1, 2, 3};

// The order fixes numbers used further down: after the reserved section 0 come .text as 1, the
// version section as 2, .comment as 3 and the name table as 4. Adding or moving a section here
// means changing those indexes and the name offset 7, which is one zero byte plus ".text" with its
// terminator.
ElfImageFixture image_with_version_section() {
    return make_elf_image({{".text", {0x90, 0x90}},
                           {std::string(version_section_name), payload},
                           {".comment", {'x', 0}}});
}

// Copies into a buffer of exactly that size, so a read past the end is caught.
std::optional<ElfSection> find_in_copy(const std::vector<std::uint8_t>& bytes,
                                       std::string_view name = version_section_name) {
    const std::vector<std::uint8_t> exact(bytes);
    return find_elf_section(exact, name);
}

TEST(FindElfSection, FindsTheNamedSectionOnly) {
    const auto img = image_with_version_section();
    const auto found = find_in_copy(img.bytes);
    ASSERT_TRUE(found);
    // The result is a range within the file, not a copy, so the bytes are cut out of the image to
    // compare them.
    EXPECT_EQ(
        std::vector<std::uint8_t>(img.bytes.begin() + std::ptrdiff_t(found->offset),
                                  img.bytes.begin() + std::ptrdiff_t(found->offset + found->size)),
        payload);
    // Names are compared whole, with their terminating zero.
    EXPECT_FALSE(find_in_copy(img.bytes, ".lumacast_ver"));
    EXPECT_FALSE(find_in_copy(img.bytes, ".lumacast_versionX"));
    // Section 0 has an empty name in ELF, so a plain comparison would match it.
    EXPECT_FALSE(find_in_copy(img.bytes, ""));
}

TEST(FindElfSection, ReadsTheTestProgramItself) {
    // A file made by the real linker: it has .text, and no version section.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // Starts at a value other than 0, so the check below proves that the call itself clears it.
    std::uint32_t handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeA(self, handle), 0u);
    EXPECT_EQ(handle, 0u);

    std::ifstream in(self, std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const auto text = find_elf_section(image, ".text");
    // ASSERT, because the size is read through the result next.
    ASSERT_TRUE(text);
    EXPECT_GT(text->size, 0u);
}

TEST(FindElfSection, EveryTruncationGivesNone) {
    const auto img = image_with_version_section();
    // The section table is at the end, so every shorter file has lost part of it.
    for (std::size_t n = 0; n < img.bytes.size(); ++n) {
        // Each prefix gets a buffer of its own length, so a read beyond the cut leaves the buffer
        // instead of finding the old bytes. The full length is left out of the loop because there
        // the section is found.
        const std::vector<std::uint8_t> cut(img.bytes.begin(),
                                            img.bytes.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(find_elf_section(cut, version_section_name)) << "length " << n;
    }
}

// Each row makes one kind of change to an otherwise good image and says whether the section may
// still be found. The rows expecting true guard against a reader that refuses too much.
TEST(FindElfSection, HostileHeadersGiveNoneAndExtendedNumberingWorks) {
    using Edit = std::function<void(ElfImageFixture&)>;
    // Makes an edit that overwrites a field at a fixed offset from the start of the file. The
    // inner lambda captures by copy because it runs long after this call has returned.
    const auto field = [](std::size_t at, std::uint64_t value, int width) -> Edit {
        return [=](ElfImageFixture& i) {
            put_le(i.bytes, at, value, width);
        };
    };
    // Does the same for a member of one section header. The position is asked of the image when
    // the edit runs, as it depends on where that image has its section table.
    const auto shdr = [](std::size_t index, std::size_t member, std::uint64_t value,
                         int width) -> Edit {
        return [=](ElfImageFixture& i) {
            put_le(i.bytes, i.header(index, member), value, width);
        };
    };
    constexpr std::size_t version = 2; // .text is 1, the name table 4
    // This is 2^64 - 8. Used as the table offset, with five headers of 64 bytes, the end would
    // wrap round to 312, which lies inside the file; a check of the sum alone would let it pass.
    const std::uint64_t huge = ~std::uint64_t(0) - 7;
    struct Case {
        const char* what;
        Edit edit;
        bool found;
    };
    // With five sections the valid indexes are 0 to 4, which is why a name table index of 5 is the
    // first one out of range. An entry size of 32 is half of a 64-bit section header.
    const Case cases[] = {
        {"untouched", [](ElfImageFixture&) {}, true},
        {"bad magic", field(1, 'e', 1), false},
        {"32-bit class", field(EI_CLASS, ELFCLASS32, 1), false},
        {"big-endian", field(EI_DATA, ELFDATA2MSB, 1), false},
        {"no section table", field(offsetof(Elf64_Ehdr, e_shoff), 0, 8), false},
        {"table past the end", field(offsetof(Elf64_Ehdr, e_shoff), 1u << 30, 8), false},
        {"table offset wraps", field(offsetof(Elf64_Ehdr, e_shoff), huge, 8), false},
        {"entries too small", field(offsetof(Elf64_Ehdr, e_shentsize), 32, 2), false},
        {"entries too large", field(offsetof(Elf64_Ehdr, e_shentsize), 0xFFFF, 2), false},
        {"too many entries", field(offsetof(Elf64_Ehdr, e_shnum), 0xFFFF, 2), false},
        {"name table index out of range", field(offsetof(Elf64_Ehdr, e_shstrndx), 5, 2), false},
        {"name table is no string table", shdr(4, offsetof(Elf64_Shdr, sh_type), SHT_PROGBITS, 4),
         false},
        {"name table past the end", shdr(4, offsetof(Elf64_Shdr, sh_size), 1u << 20, 8), false},
        {"name past the name table", shdr(version, offsetof(Elf64_Shdr, sh_name), 1u << 20, 4),
         false},
        {"section past the end", shdr(version, offsetof(Elf64_Shdr, sh_size), 1u << 20, 8), false},
        {"section offset wraps", shdr(version, offsetof(Elf64_Shdr, sh_offset), huge, 8), false},
        {"section without file bytes", shdr(version, offsetof(Elf64_Shdr, sh_type), SHT_NOBITS, 4),
         false},
        {"name not terminated in the table",
         [](ElfImageFixture& i) {
             // Cut the name table right after ".lumacast_version" (name offset 7, 17 bytes)
             // and let the header table stand in for the rest.
             put_le(i.bytes, i.header(4, offsetof(Elf64_Shdr, sh_size)), 7 + 17, 8);
         },
         false},
        {"count in section 0",
         [](ElfImageFixture& i) {
             // In ELF a section count of 0 together with a section table means that the real count
             // stands in sh_size of section 0, here 5.
             put_le(i.bytes, offsetof(Elf64_Ehdr, e_shnum), 0, 2);
             put_le(i.bytes, i.header(0, offsetof(Elf64_Shdr, sh_size)), 5, 8);
         },
         true},
        {"name table index in section 0",
         [](ElfImageFixture& i) {
             // SHN_XINDEX says that the real index of the name table stands in sh_link of section
             // 0, here 4.
             put_le(i.bytes, offsetof(Elf64_Ehdr, e_shstrndx), SHN_XINDEX, 2);
             put_le(i.bytes, i.header(0, offsetof(Elf64_Shdr, sh_link)), 4, 4);
         },
         true},
        {"huge count in section 0",
         [](ElfImageFixture& i) {
             // The count also has to be checked before it is multiplied: 2^64 - 8 entries of 64
             // bytes do not fit in 64 bits.
             put_le(i.bytes, offsetof(Elf64_Ehdr, e_shnum), 0, 2);
             put_le(i.bytes, i.header(0, offsetof(Elf64_Shdr, sh_size)), huge, 8);
         },
         false},
    };
    for (const auto& c : cases) {
        // A new image for each row, so that edits do not add up.
        auto img = image_with_version_section();
        c.edit(img);
        EXPECT_EQ(find_in_copy(img.bytes).has_value(), c.found) << c.what;
    }
}

// Covers both calls on the same files: a missing file, an empty one, a directory and a program
// without the section must all give 0 from either call.
TEST(GetFileVersionInfo, ReadsTheSectionFromTheFileOnDisk) {
    TempDir tmp;
    const auto img = image_with_version_section();
    tmp.write("prog", std::string(img.bytes.begin(), img.bytes.end()));
    tmp.write("empty", "");
    std::filesystem::create_directory(tmp.file("dir"));
    const auto without = make_elf_image({{".text", {1}}}).bytes;
    tmp.write("plain", std::string(without.begin(), without.end()));

    std::uint32_t handle = 1;
    EXPECT_EQ(GetFileVersionInfoSizeA(tmp.file("prog"), handle), payload.size());
    for (const char* none : {"missing", "empty", "dir", "plain"}) {
        EXPECT_EQ(GetFileVersionInfoSizeA(tmp.file(none), handle), 0u) << none;
        std::vector<std::uint8_t> block(8, 0xEE);
        EXPECT_EQ(GetFileVersionInfoA(tmp.file(none), handle, block), 0) << none;
    }

    // The whole section, and the rest of the block untouched; a smaller block takes a prefix.
    std::vector<std::uint8_t> block(payload.size() + 2, 0xEE);
    // The block is two bytes longer than the seven of the payload, and its filler 0xEE must
    // survive in those two.
    ASSERT_NE(GetFileVersionInfoA(tmp.file("prog"), handle, block), 0);
    auto expected = payload;
    expected.insert(expected.end(), {0xEE, 0xEE});
    EXPECT_EQ(block, expected);
    std::vector<std::uint8_t> small(3, 0);
    ASSERT_NE(GetFileVersionInfoA(tmp.file("prog"), handle, small), 0);
    EXPECT_EQ(small, std::vector<std::uint8_t>(payload.begin(), payload.begin() + 3));
}

TEST(GetFileVersionInfo, ImplausiblyLargeSectionIsNone) {
    TempDir tmp;
    // One byte above the limit in an otherwise well-formed image, so only the size can be the
    // reason for the 0.
    const auto big = make_elf_image({{std::string(version_section_name),
                                      std::vector<std::uint8_t>(max_version_data_size + 1)}});
    tmp.write("big", std::string(big.bytes.begin(), big.bytes.end()));
    std::uint32_t handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA(tmp.file("big"), handle), 0u);
}

// An independent reader of the VS_VERSIONINFO layout: every node on a 4-byte boundary,
// its length covering its key, value and children exactly, nothing outside its parent.
struct VersionNode {
    // Counts 16-bit units when type is 1 (text) and bytes otherwise; parse_node converts it.
    std::uint16_t value_length = 0;
    std::uint16_t type = 0;
    std::u16string key;
    std::vector<std::uint8_t> value;
    std::vector<VersionNode> children;
};

// Reads a little-endian value without a bounds check; the caller must know that both bytes exist.
std::uint16_t u16_at(std::span<const std::uint8_t> d, std::size_t at) {
    return std::uint16_t(d[at] | d[at + 1] << 8);
}

// Rounds up to a multiple of 4 by adding 3 and clearing the two low bits: 5 becomes 8, and 8 stays
// 8.
std::size_t aligned(std::size_t at) {
    return (at + 3) & ~std::size_t(3);
}

// Parses the node at `at`; `limit` is the end of its parent. Failures are test failures.
std::optional<VersionNode> parse_node(std::span<const std::uint8_t> d, std::size_t at,
                                      std::size_t limit, std::size_t* end_out) {
    // A header is three 16-bit fields: length, value length and type. Checking for its six bytes
    // first makes the reads below stay within the parent.
    if (at % 4 != 0 || at + 6 > limit) {
        ADD_FAILURE() << "node header at " << at << " misplaced or outside its parent";
        return std::nullopt;
    }
    const std::size_t length = u16_at(d, at);
    const std::size_t end = at + length;
    // A length below 6 could not even cover the header. Refusing it also means that each child
    // moves the parent's loop forward, so a zero length cannot make it run forever.
    if (length < 6 || end > limit) {
        ADD_FAILURE() << "node at " << at << " has length " << length << ", parent ends at "
                      << limit;
        return std::nullopt;
    }
    VersionNode n;
    n.value_length = u16_at(d, at + 2);
    n.type = u16_at(d, at + 4);
    std::size_t p = at + 6;
    for (;; p += 2) {
        // Tested before each read, so a key without a terminator stops at the end of the node
        // instead of running into the next one.
        if (p + 2 > end) {
            ADD_FAILURE() << "key of node at " << at << " not terminated";
            return std::nullopt;
        }
        if (u16_at(d, p) == 0)
            break;
        n.key.push_back(char16_t(u16_at(d, p)));
    }
    // Steps over the terminator and the padding. For the key "Translation" that is 6 + 22 + 2 = 30
    // bytes from the node's start, so its value begins at 32.
    p = aligned(p + 2);
    const std::size_t value_bytes = n.type == 1 ? n.value_length * 2u : n.value_length;
    // The padding after the key counts towards the node even when the value is empty; a node that
    // ends before it fails here.
    if (p + value_bytes > end) {
        ADD_FAILURE() << "value of node at " << at << " runs past its end";
        return std::nullopt;
    }
    n.value.assign(d.begin() + std::ptrdiff_t(p), d.begin() + std::ptrdiff_t(p + value_bytes));
    p += value_bytes;
    // Compares the aligned position, so up to three bytes of padding at the end are not mistaken
    // for a child.
    while (aligned(p) < end) {
        std::size_t child_end = 0;
        // The child's limit is the end of this node, not of the whole data, which keeps nested
        // lengths inside each other.
        auto child = parse_node(d, aligned(p), end, &child_end);
        if (!child)
            return std::nullopt;
        n.children.push_back(std::move(*child));
        p = child_end;
    }
    // Here p is the unpadded end of the last child or of the value. If that is 30 and the node
    // claims 32, the loop above stops because 30 aligns to 32, and the two extra bytes are
    // reported here.
    if (p != end) {
        ADD_FAILURE() << "node at " << at << " ends at " << end << ", its contents at " << p;
        return std::nullopt;
    }
    *end_out = end;
    return n;
}

// Joins byte pairs into UTF-16 units and drops the terminator. An empty string must still hold its
// zero unit: the bytes 0, 0 give "", while no bytes at all are a failure.
std::u16string text_value(const VersionNode& n) {
    std::u16string s;
    for (std::size_t i = 0; i + 1 < n.value.size(); i += 2)
        s.push_back(char16_t(n.value[i] | n.value[i + 1] << 8));
    if (s.empty() || s.back() != 0) {
        ADD_FAILURE() << "text value not terminated";
        return s;
    }
    s.pop_back();
    return s;
}

struct ParsedBlock {
    // Length of the block itself, without the zero room that follows it.
    std::size_t length = 0;
    // The fixed part of the root's value as 32-bit words; words that the value is too short for
    // stay 0.
    std::array<std::uint32_t, 13> fixed{};
    std::map<std::u16string, std::u16string> strings;
};

// Walks version data as the system reports it: the block, then zero room up to its size.
std::optional<ParsedBlock> parse_version_data(std::span<const std::uint8_t> d) {
    if (d.size() < 6)
        return std::nullopt;
    std::size_t end = 0;
    const auto root = parse_node(d, 0, d.size(), &end);
    if (!root)
        return std::nullopt;
    ParsedBlock out;
    out.length = end;
    EXPECT_EQ(root->key, u"VS_VERSION_INFO");
    EXPECT_EQ(root->type, 0);
    EXPECT_EQ(root->value.size(), versionblock::fixed_file_info_size);
    // The size check above only records a failure and goes on, so this loop needs its own bound
    // against a short value.
    for (std::size_t i = 0; i < out.fixed.size() && 4 * i + 3 < root->value.size(); ++i)
        out.fixed[i] = std::uint32_t(root->value[4 * i] | root->value[4 * i + 1] << 8 |
                                     root->value[4 * i + 2] << 16 |
                                     std::uint32_t(root->value[4 * i + 3]) << 24);
    EXPECT_EQ(out.fixed[0], versionblock::fixed_file_info_signature);
    // For a block of 600 bytes the size must be 1204, and all 604 bytes after the block must be
    // zero.
    EXPECT_EQ(d.size(), 2 * end + 4) << "reported size is not the block twice over plus 4";
    EXPECT_TRUE(
        std::all_of(d.begin() + std::ptrdiff_t(end), d.end(), [](auto b) { return b == 0; }));

    EXPECT_EQ(root->children.size(), 2u);
    for (const auto& child : root->children) {
        // Children are told apart by key, so their order does not matter.
        if (child.key == u"StringFileInfo") {
            EXPECT_EQ(child.children.size(), 1u);
            for (const auto& table : child.children) {
                EXPECT_EQ(table.key, u"040904B0");
                for (const auto& s : table.children) {
                    EXPECT_EQ(s.type, 1) << "string entries are text";
                    EXPECT_EQ(s.value.size(), s.value_length * 2u);
                    out.strings[s.key] = text_value(s);
                }
            }
        } else if (child.key == u"VarFileInfo") {
            // The count is checked first and the node skipped on a mismatch, because the lines
            // below index the first child.
            if (child.children.size() != 1) {
                ADD_FAILURE() << "VarFileInfo must hold one Translation";
                continue;
            }
            EXPECT_EQ(child.children[0].key, u"Translation");
            // Two little-endian words, 0x0409 and 0x04B0: the same two halves that form the string
            // table's key "040904B0". The two places have to agree.
            EXPECT_EQ(child.children[0].value, (std::vector<std::uint8_t>{0x09, 0x04, 0xB0, 0x04}));
        } else {
            ADD_FAILURE() << "unexpected child of the root";
        }
    }
    return out;
}

// Builds a block, gives it the size and zero room that parse_version_data insists on, and reads it
// back.
TEST(VersionBlock, GeneratedBlockHasTheWindowsLayout) {
    versionblock::VersionBlockInput in;
    in.file_version = versionblock::parse_version_number("2.1.0.3");
    // Parts left out count as 0, so "2.1" must come back with an empty low word in fixed[5].
    in.product_version = versionblock::parse_version_number("2.1");
    // Keys and values of every length modulo 4, an empty value, and a non-ASCII character.
    in.strings = {{"CompanyName", "Acme"},
                  {"FileDescription", "R"},
                  {"FileVersion", "2.1.0.3"},
                  {"InternalName", ""},
                  {"LegalCopyright", "\u00A9 2026 Acme \U0001F600"},
                  {"ProductName", "Relay"}};
    const auto data = versionblock::as_reported_version_data(versionblock::build_version_block(in));
    const auto parsed = parse_version_data(data);
    ASSERT_TRUE(parsed);
    // Two 16-bit parts share a word, the first in the high half: 2 and 1 give 0x00020001.
    EXPECT_EQ(parsed->fixed[2], 0x00020001u); // file version 2.1
    EXPECT_EQ(parsed->fixed[3], 0x00000003u); //              .0.3
    EXPECT_EQ(parsed->fixed[4], 0x00020001u); // product version 2.1
    EXPECT_EQ(parsed->fixed[5], 0u);
    const std::map<std::u16string, std::u16string> expected = {
        {u"CompanyName", u"Acme"},
        {u"FileDescription", u"R"},
        {u"FileVersion", u"2.1.0.3"},
        {u"InternalName", u""},
        {u"LegalCopyright", u"\u00A9 2026 Acme \U0001F600"},
        {u"ProductName", u"Relay"}};
    // Comparing whole maps also catches entries that are missing or were not asked for.
    EXPECT_EQ(parsed->strings, expected);
}

TEST(VersionBlock, VersionNumbersAndUtf8Input) {
    using versionblock::parse_version_number;
    EXPECT_EQ(parse_version_number("0.1.0"), (versionblock::VersionNumber{0, 1, 0, 0}));
    EXPECT_EQ(parse_version_number("65535.2.3.4"), (versionblock::VersionNumber{65535, 2, 3, 4}));
    // One to four decimal parts of 16 bits each are allowed. An empty part, a fifth part, a sign
    // or 65536 must throw instead of being cut to fit.
    for (const char* bad : {"", "1..2", "1.2.3.4.5", "65536", "1.x", "1.", ".1", "-1"})
        EXPECT_THROW(parse_version_number(bad), std::invalid_argument) << bad;
    // In order: a cut sequence, an overlong slash, a surrogate, a value past U+10FFFF and a byte
    // that UTF-8 never uses.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_THROW(versionblock::utf8_to_utf16(bad), std::invalid_argument);
    EXPECT_EQ(versionblock::utf8_to_utf16("M\xC3\xBCller \xF0\x9F\x98\x80"),
              u"M\u00FCller \U0001F600");
}

// Reads the real program from the build folder and is skipped when that target has not been built.
TEST(VersionBlock, EmbeddedInTheProgram) {
    const std::string program = LUMACAST_BINARY_DIR "/lumacast";
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << program << " is not built in this build folder";
    std::uint32_t handle = 0;
    const std::uint32_t size = GetFileVersionInfoSizeA(program, handle);
    ASSERT_GT(size, 1180u) << "the caption needs the narrowing path";
    // Sized from the first call, since a smaller block would silently receive only a prefix.
    std::vector<std::uint8_t> data(size);
    ASSERT_NE(GetFileVersionInfoA(program, handle, data), 0);
    const auto parsed = parse_version_data(data);
    ASSERT_TRUE(parsed);
    // at() throws when the key is absent, which fails the test as well.
    EXPECT_EQ(parsed->strings.at(u"ProductName"), u"Lumacast");
    EXPECT_EQ(parsed->strings.at(u"FileVersion"), parsed->strings.at(u"ProductVersion"));
    for (const char16_t* key : {u"CompanyName", u"FileDescription", u"InternalName",
                                u"LegalCopyright", u"OriginalFilename"})
        EXPECT_TRUE(parsed->strings.contains(key)) << "missing string entry";
}

} // namespace
} // namespace lc
