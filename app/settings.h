// The settings file: an INI file read and written like the Windows profile functions do it.
// Section and key names are found whatever their letter case; every write reaches the file
// at once, atomically; a hand-edited file keeps its comments, order and other keys.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lc {

// A write that could not be stored. The message names the file.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // The value as a decimal number, or hexadecimal with the prefix 0x; the default when the
    // file, section or key is missing, or the value is no number that fits 32 bits.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t default_value) const;
    // The value with surrounding blanks (and one pair of enclosing quotes) removed; the
    // default when the file, section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view default_value) const;

    // Set the value, creating the file, section or key as needed. Throws SettingsError when the
    // file cannot be written, std::invalid_argument for a value holding a line break.
    // A settings file without write permission (0444: the user froze the settings) is
    // left as it is and nothing is written; the first such write calls the not-stored
    // handler with a text that says so.
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Called at most once per object, on the first write left out for a read-only file.
    void set_not_stored_handler(std::function<void(const std::string&)> handler) {
        not_stored_ = std::move(handler);
    }

private:
    std::string path_;
    std::function<void(const std::string&)> not_stored_;
    bool not_stored_told_ = false;
};

// The number in `text` by the rules of ReadInteger, or false when it is none.
bool parse_ini_integer(std::string_view text, std::int32_t& value);

} // namespace lc
