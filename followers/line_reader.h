// The line reader of the program's own text files (the follower file and the bot file).
#pragma once

#include "platform/file.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

inline constexpr std::size_t kMaxLineBytes = 1023;

// Reads lines from an open File through a buffer of its own. Once a reader has read from a
// file, read the rest of that file through the same reader: it reads ahead.
class LineReader {
public:
    explicit LineReader(File& file) : file_(file), buffer_(64 * 1024) {}

    // The next line, valid until the next call:
    // - a line feed ends the line and is not part of it;
    // - a carriage return vanishes before the byte that follows it, and that byte is taken
    //   as it is (not tested for a carriage return again), so CR LF ends a line like LF;
    //   a carriage return as the file's last byte stays in the line;
    // - a last line without a line feed is returned whole;
    // - the text ends at its first NUL byte, as a C string would;
    // - a line over kMaxLineBytes is cut there and the rest up to its line feed is skipped.
    // An empty line and the end of the file both give an empty text; a read error counts as
    // the end of the file.
    std::string_view ReadLine();

    // The next line for readers that must not mistake a line for the end of the file (the
    // follower file, where stopping early drops every follower behind the line at the next
    // save): a line ends at LF, CR LF or a lone CR, so files from any system read alike;
    // empty lines are returned as such; nothing only at the end of the file. As with
    // ReadLine, the text ends at its first NUL byte and a line over kMaxLineBytes is cut
    // there. Do not mix the two on one reader.
    std::optional<std::string_view> next_line();

private:
    // Makes sure the buffer holds an unread byte; false at the end of the file.
    bool fill();
    // The next byte of the file, or -1 at its end.
    int next_byte();
    // The byte next_byte would give, without taking it.
    int peek_byte();

    File& file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    bool at_end_ = false;
    std::string line_;
};

} // namespace lc
