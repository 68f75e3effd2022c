/*
 * Finds a named section in a 64-bit little-endian ELF file and hands out the bytes of the version
 * section. Each public file query maps the file, checks the ELF header, walks the section table
 * and then reports the size or copies the data. Offsets and sizes from the file are checked
 * against the image before use, so a damaged file gives "not found". The mapping lasts only for
 * the call, so nothing is kept between asking for the size and asking for the data.
 */
#include "platform/version_info.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lc {
namespace {

// Little-endian reads; the caller has checked that the bytes lie inside the image.
std::uint64_t read_le(std::span<const std::uint8_t> image, std::uint64_t at, int bytes) {
    std::uint64_t v = 0;
    // Goes from the highest byte down: the bytes 34 12 give 0x12 first, then 0x12 << 8 | 0x34 =
    // 0x1234. Reading by bytes needs no alignment.
    for (int k = bytes - 1; k >= 0; --k)
        v = (v << 8) | image[at + std::uint64_t(k)];
    return v;
}

// True when [offset, offset + size) lies inside an image of `total` bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
    // Written as a subtraction because offset + size could wrap: 16 plus 2^64 - 8 would come out
    // as 8 and pass. The first test keeps the subtraction from going below zero.
    return offset <= total && size <= total - offset;
}

struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

// Works on a borrowed view of the image. read_header must have returned true before find is
// called, since it fills in and checks the table fields that find relies on.
class ElfImage {
public:
    explicit ElfImage(std::span<const std::uint8_t> image) : image_(image) {}

    bool read_header() {
        if (image_.size() < sizeof(Elf64_Ehdr))
            return false;
        if (std::memcmp(image_.data(), ELFMAG, SELFMAG) != 0 || image_[EI_CLASS] != ELFCLASS64 ||
            image_[EI_DATA] != ELFDATA2LSB)
            return false;
        shoff_ = read_le(image_, offsetof(Elf64_Ehdr, e_shoff), 8);
        shentsize_ = read_le(image_, offsetof(Elf64_Ehdr, e_shentsize), 2);
        shnum_ = read_le(image_, offsetof(Elf64_Ehdr, e_shnum), 2);
        shstrndx_ = read_le(image_, offsetof(Elf64_Ehdr, e_shstrndx), 2);
        // An offset of 0 means there is no section table. Entries larger than Elf64_Shdr are
        // accepted, with shentsize_ as the stride.
        if (shoff_ == 0 || shentsize_ < sizeof(Elf64_Shdr))
            return false;
        // More sections than fit the header fields: the real numbers are in section 0.
        if (shnum_ == 0 || shstrndx_ == SHN_XINDEX) {
            // This already works here because section uses only shoff_ and shentsize_, not the
            // count still being determined.
            const auto first = section(0);
            if (!first)
                return false;
            if (shnum_ == 0)
                shnum_ = first->size;
            if (shstrndx_ == SHN_XINDEX)
                shstrndx_ = first->link;
        }
        // The division bounds the count before the multiplication, which therefore cannot
        // overflow. With 64-byte entries, a 6400-byte image allows at most 100 sections.
        return shnum_ > 0 && shstrndx_ < shnum_ && shnum_ <= image_.size() / shentsize_ &&
               inside(shoff_, shnum_ * shentsize_, image_.size());
    }

    // Header `index` of the section table, when it lies inside the image.
    std::optional<SectionHeader> section(std::uint64_t index) const {
        // index * shentsize_ cannot overflow below this bound, nor can the sum below.
        if (index > size() / shentsize_ || shoff_ > size())
            return std::nullopt;
        const std::uint64_t at = shoff_ + index * shentsize_;
        if (!inside(at, sizeof(Elf64_Shdr), size()))
            return std::nullopt;
        SectionHeader h;
        h.name = std::uint32_t(read_le(image_, at + offsetof(Elf64_Shdr, sh_name), 4));
        h.type = std::uint32_t(read_le(image_, at + offsetof(Elf64_Shdr, sh_type), 4));
        h.offset = read_le(image_, at + offsetof(Elf64_Shdr, sh_offset), 8);
        h.size = read_le(image_, at + offsetof(Elf64_Shdr, sh_size), 8);
        h.link = std::uint32_t(read_le(image_, at + offsetof(Elf64_Shdr, sh_link), 4));
        return h;
    }

    std::optional<ElfSection> find(std::string_view name) const {
        const auto names = section(shstrndx_);
        if (!names || names->type != SHT_STRTAB || !inside(names->offset, names->size, size()))
            return std::nullopt;
        const auto table = image_.subspan(names->offset, names->size);
        for (std::uint64_t i = 0; i < shnum_; ++i) {
            const auto h = section(i);
            if (!h)
                return std::nullopt;
            // A NOBITS section takes up no bytes in the file, so its offset and size describe
            // nothing that could be read.
            if (h->type == SHT_NULL || h->type == SHT_NOBITS || !name_is(table, h->name, name))
                continue;
            // The first section with the name decides; if its range leaves the image, the search
            // ends there.
            if (!inside(h->offset, h->size, size()))
                return std::nullopt;
            return ElfSection{h->offset, h->size};
        }
        return std::nullopt;
    }

private:
    std::uint64_t size() const { return image_.size(); }

    // The zero-terminated name at `at` in the string table equals `name`.
    static bool name_is(std::span<const std::uint8_t> table, std::uint64_t at,
                        std::string_view name) {
        // Room is needed for the name and its terminating zero. For a 4-character name in a
        // 10-byte table, position 5 leaves 5 bytes and passes, while position 6 leaves 4 and
        // fails.
        if (at >= table.size() || table.size() - at <= name.size())
            return false;
        return std::equal(name.begin(), name.end(), table.begin() + std::ptrdiff_t(at),
                          [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }) &&
               table[at + name.size()] == 0;
    }

    std::span<const std::uint8_t> image_;
    std::uint64_t shoff_ = 0;
    std::uint64_t shentsize_ = 0;
    std::uint64_t shnum_ = 0;
    std::uint64_t shstrndx_ = 0;
};

// The executable mapped read-only; pages are read only as the parser touches them.
class MappedFile {
public:
    // A failure at any step leaves the span empty, which read_header then rejects as too short.
    // The mapping stays valid after the descriptor is closed.
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = static_cast<const std::uint8_t*>(p);
                size_ = std::size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_)
            ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The version section of a mapped file, when it has one of a plausible size.
std::optional<std::span<const std::uint8_t>> version_data(const MappedFile& file) {
    const auto section = find_elf_section(file.bytes(), version_section_name);
    if (!section || section->size == 0 || section->size > max_version_data_size)
        return std::nullopt;
    // The result points into the mapping, so `file` must outlive it.
    return file.bytes().subspan(section->offset, section->size);
}

} // namespace

std::optional<ElfSection> find_elf_section(std::span<const std::uint8_t> image,
                                           std::string_view name) {
    ElfImage elf(image);
    if (!elf.read_header())
        return std::nullopt;
    return elf.find(name);
}

std::uint32_t GetFileVersionInfoSizeA(const std::string& path, std::uint32_t& handle) {
    handle = 0;
    const MappedFile file(path);
    const auto data = version_data(file);
    // An empty section counts as missing in version_data, so 0 always means that there is no
    // usable version data.
    return data ? std::uint32_t(data->size()) : 0;
}

int GetFileVersionInfoA(const std::string& path, std::uint32_t, std::span<std::uint8_t> block) {
    const MappedFile file(path);
    const auto data = version_data(file);
    if (!data)
        return 0;
    // A block that is too small receives the leading part and the call still returns 1; in a
    // larger block the bytes after the data stay untouched.
    const std::size_t n = std::min(block.size(), data->size());
    std::copy_n(data->begin(), n, block.begin());
    return 1;
}

} // namespace lc
