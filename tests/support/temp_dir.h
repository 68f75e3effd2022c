// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace lc::test {

// Owns one folder, made by the constructor and removed by the destructor. Copying is off, as two
// owners would remove the same folder.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the six X in place, so it needs a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "lumacast-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        // A test may have taken the write permission from the folder, and its entries could then
        // not be removed. The error_code overloads keep a failed cleanup from throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string dir() const { return path_.string() + "/"; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
    }
    std::string read(const std::string& name) const {
        // A file that cannot be opened reads as an empty string; exists() tells the two apart.
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

private:
    std::filesystem::path path_;
};

// Root ignores permission bits, so tests of unwritable folders skip themselves under root.
inline bool running_as_root() {
    return ::geteuid() == 0;
}

} // namespace lc::test
