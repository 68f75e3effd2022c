// Small ELF64 little-endian images for tests of the section reader: the file header, the
// sections' bytes, the section name table and the section header table, in that order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <elf.h>
#include <iterator>
#include <string>
#include <vector>

namespace lc::test {

struct ElfSectionFixture {
    std::string name;
    std::vector<std::uint8_t> data;
    std::uint32_t type = SHT_PROGBITS;
};

inline void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value,
                   int width) {
    for (int k = 0; k < width; ++k)
        bytes[at + std::size_t(k)] = std::uint8_t(value >> (8 * k));
}

struct ElfImageFixture {
    std::vector<std::uint8_t> bytes;
    std::size_t shoff = 0;      // the section header table
    std::size_t name_table = 0; // index of the section name table (the last section)

    // Offset of header `index`, and of a field in it (offsetof(Elf64_Shdr, ...)).
    std::size_t header(std::size_t index, std::size_t field = 0) const {
        return shoff + index * sizeof(Elf64_Shdr) + field;
    }
};

// Section 0 is the null section; the given sections follow, then ".shstrtab".
inline ElfImageFixture make_elf_image(const std::vector<ElfSectionFixture>& sections) {
    ElfImageFixture img;
    auto& b = img.bytes;
    b.assign(sizeof(Elf64_Ehdr), 0);
    const unsigned char ident[] = {ELFMAG0,    ELFMAG1,     ELFMAG2,   ELFMAG3,
                                   ELFCLASS64, ELFDATA2LSB, EV_CURRENT};
    std::copy(std::begin(ident), std::end(ident), b.begin());
    put_le(b, offsetof(Elf64_Ehdr, e_type), ET_EXEC, 2);
    put_le(b, offsetof(Elf64_Ehdr, e_machine), EM_X86_64, 2);
    put_le(b, offsetof(Elf64_Ehdr, e_version), EV_CURRENT, 4);
    put_le(b, offsetof(Elf64_Ehdr, e_ehsize), sizeof(Elf64_Ehdr), 2);

    std::vector<std::size_t> offsets;
    for (const auto& s : sections) {
        offsets.push_back(b.size());
        b.insert(b.end(), s.data.begin(), s.data.end());
    }
    std::string names(1, '\0');
    std::vector<std::size_t> name_at;
    for (const auto& s : sections) {
        name_at.push_back(names.size());
        names += s.name + '\0';
    }
    const std::size_t own_name = names.size();
    names += std::string(".shstrtab") + '\0';
    const std::size_t names_offset = b.size();
    b.insert(b.end(), names.begin(), names.end());
    while (b.size() % 8 != 0)
        b.push_back(0);

    img.shoff = b.size();
    img.name_table = sections.size() + 1;
    const std::size_t count = sections.size() + 2;
    b.resize(b.size() + count * sizeof(Elf64_Shdr), 0);
    const auto set = [&](std::size_t i, std::size_t name, std::uint32_t type, std::size_t offset,
                         std::size_t size) {
        put_le(b, img.header(i, offsetof(Elf64_Shdr, sh_name)), name, 4);
        put_le(b, img.header(i, offsetof(Elf64_Shdr, sh_type)), type, 4);
        put_le(b, img.header(i, offsetof(Elf64_Shdr, sh_offset)), offset, 8);
        put_le(b, img.header(i, offsetof(Elf64_Shdr, sh_size)), size, 8);
    };
    for (std::size_t i = 0; i < sections.size(); ++i)
        set(i + 1, name_at[i], sections[i].type, offsets[i], sections[i].data.size());
    set(img.name_table, own_name, SHT_STRTAB, names_offset, names.size());

    put_le(b, offsetof(Elf64_Ehdr, e_shoff), img.shoff, 8);
    put_le(b, offsetof(Elf64_Ehdr, e_shentsize), sizeof(Elf64_Shdr), 2);
    put_le(b, offsetof(Elf64_Ehdr, e_shnum), count, 2);
    put_le(b, offsetof(Elf64_Ehdr, e_shstrndx), img.name_table, 2);
    return img;
}

} // namespace lc::test
