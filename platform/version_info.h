// The version data of an executable, in place of the Windows version functions: the build
// embeds the block in the ELF section .lumacast_version (cmake/VersionBlock.cmake), and
// these calls read that section back from the executable file on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lc {

inline constexpr std::string_view version_section_name = ".lumacast_version";

// Version data larger than this is no version block (Windows limits one to 64 KiB, and
// reports at most twice that); such a section reads as none.
inline constexpr std::uint64_t max_version_data_size = 1u << 20;

struct ElfSection {
    std::uint64_t offset = 0; // in the file
    std::uint64_t size = 0;
};

// The first section called `name` in the ELF64 little-endian image `image` (a whole file's
// bytes), with its bytes inside the image. Anything that is no such image, a section that
// lies outside it or has no bytes in the file (SHT_NULL, SHT_NOBITS), a name that is not terminated
// inside the string table: none. Never reads outside `image`.
std::optional<ElfSection> find_elf_section(std::span<const std::uint8_t> image,
                                           std::string_view name);

// The size of the version data of the executable at `path`: 0 when the file cannot be read
// or has no version section. `handle` is set to 0 (unused, as on Windows).
std::uint32_t GetFileVersionInfoSizeA(const std::string& path, std::uint32_t& handle);

// Copies the version data into `block`, at most block.size() bytes; the rest of `block` is
// left as it is. Non-zero on success, 0 when the file or its version section cannot be read.
int GetFileVersionInfoA(const std::string& path, std::uint32_t handle,
                        std::span<std::uint8_t> block);

} // namespace lc
