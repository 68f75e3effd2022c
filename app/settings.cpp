#include "app/settings.h"

#include "base/text.h"
#include "platform/file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lc {

namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The file split into lines, each without its line end.
struct Lines {
    std::vector<std::string_view> lines;
    std::string_view eol = "\n";
    std::string_view bom; // a UTF-8 byte-order mark in front of the first line, kept on writes
};

Lines split_lines(std::string_view text) {
    Lines out;
    // An editor's byte-order mark would make the first line no section header, and a write
    // would then add a second [SCREEN].
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        out.bom = text.substr(0, 3);
        text.remove_prefix(3);
    }
    const auto first_lf = text.find('\n');
    if (first_lf != std::string_view::npos && first_lf > 0 && text[first_lf - 1] == '\r')
        out.eol = "\r\n";
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        text.remove_prefix(lf + 1);
    }
    return out;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> section_of(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const auto close = line.find(']');
    return trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
}

// The key of a "key=value" line, or nothing for a line without "=" or a comment.
std::optional<std::string_view> key_of(std::string_view line) {
    const auto eq = line.find('=');
    const auto t = trim(line);
    if (eq == std::string_view::npos || t.empty() || t.front() == ';')
        return std::nullopt;
    return trim(line.substr(0, eq));
}

struct Location {
    std::optional<std::size_t> section; // index of the section's header line
    std::optional<std::size_t> key;     // index of the key's line
    std::size_t section_end = 0;        // one past the section's last non-blank line
};

Location locate(const Lines& f, std::string_view section, std::string_view key) {
    Location loc;
    for (std::size_t i = 0; i < f.lines.size(); ++i) {
        if (auto name = section_of(f.lines[i])) {
            if (loc.section)
                break; // the first section of that name is the one used
            if (equals_ascii_nocase(*name, section)) {
                loc.section = i;
                loc.section_end = i + 1;
            }
            continue;
        }
        if (!loc.section)
            continue;
        if (!trim(f.lines[i]).empty())
            loc.section_end = i + 1;
        if (auto k = key_of(f.lines[i]); k && !loc.key && equals_ascii_nocase(*k, key))
            loc.key = i;
    }
    return loc;
}

// The whole file; empty when it does not exist. Other read failures throw.
std::string load(const std::string& path, bool for_write) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT || !for_write)
            return {};
        throw SettingsError("Cannot read the settings file " + path + ": " + std::strerror(errno));
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::string> find_value(const std::string& path, std::string_view section,
                                      std::string_view key) {
    const std::string text = load(path, false);
    const Lines f = split_lines(text);
    const Location loc = locate(f, section, key);
    if (!loc.key)
        return std::nullopt;
    const std::string_view line = f.lines[*loc.key];
    std::string_view value = trim(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// A settings file that exists and may not be written: without any write permission bit
// (which holds for root too), or not writable by this user.
bool read_only(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

} // namespace

bool parse_ini_integer(std::string_view text, std::int32_t& value) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return false;
    std::int64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    const std::int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value < INT32_MIN || signed_value > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(signed_value);
    return true;
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t default_value) const {
    const auto text = find_value(path_, section, key);
    std::int32_t value = 0;
    if (!text || !parse_ini_integer(*text, value))
        return default_value;
    return value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
    auto value = find_value(path_, section, key);
    return value ? std::move(*value) : std::string(default_value);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos ||
        value.find('\0') != std::string_view::npos)
        throw std::invalid_argument("A setting cannot hold a line break: " + std::string(key));

    if (read_only(path_)) {
        if (!not_stored_told_ && not_stored_) {
            not_stored_told_ = true;
            not_stored_("The settings file " + path_ +
                        " is read-only: settings are not stored while it stays so");
        }
        return;
    }

    const std::string text = load(path_, true);
    const Lines f = split_lines(text);
    const Location loc = locate(f, section, key);

    std::string entry(key);
    entry += '=';
    entry += value;

    std::vector<std::string_view> out(f.lines.begin(), f.lines.end());
    std::string header;
    if (loc.key) {
        out[*loc.key] = entry;
    } else if (loc.section) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(loc.section_end), entry);
    } else {
        header.append("[").append(section).append("]");
        if (!out.empty() && !trim(out.back()).empty())
            out.emplace_back();
        out.emplace_back(header);
        out.emplace_back(entry);
    }

    std::string result;
    result.reserve(text.size() + entry.size() + header.size() + 8);
    result += f.bom;
    for (const auto& line : out) {
        result += line;
        result += f.eol;
    }
    // The window writes back at start what it has just read; a file that would not change is
    // not replaced (each replacement waits for the disk).
    if (result == text)
        return;
    if (const Status saved = replace_file_atomically(path_, result); !saved)
        throw SettingsError("Settings not saved: " + saved.error());
}

} // namespace lc
