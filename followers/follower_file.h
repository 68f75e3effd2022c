// The follower file of a channel: "<data dir><channel>follower.txt", one line per follower
// in list order, each line "name,user_id,comment," and a line feed. Where the follow date is
// known it follows as a fourth field ("2022-05-24T22:22:08Z,"), which readers of the three
// fields pass over.
#pragma once

#include "base/status.h"
#include "followers/follower_list.h"
#include "platform/file.h"

#include <string>
#include <string_view>

namespace lc {

// The path of the channel's follower file. Throws std::invalid_argument for a channel name
// that is no login name (the empty name is allowed), std::length_error for a path over the
// path limit.
std::string foll_file_path(const DataDir& dir, std::string_view channel);

// The file's line for one follower, line feed included. Name and comment are written up to a
// NUL byte and within their limits; a line break in them is written as a space, so that
// every follower stays on a line of its own.
std::string foll_file_line(const foll_entry& entry);
// The same line, appended to `out`.
void foll_append_line(std::string& out, const foll_entry& entry);

// The file's text of a list's first `lines` records, made while the list was filled (a
// download makes it as each follower arrives, so that the save after it need not).
struct FollowerFileText {
    std::string text;
    std::size_t lines = 0;
};
// The most bytes of that text a download makes. The text of a large list would be held beside
// the list until the save (45 MB for a million followers); the save makes it in blocks instead.
inline constexpr std::size_t kMadeFileTextMaxBytes = std::size_t{4} << 20;

// Writes the list to the channel's follower file. An empty list leaves the file as it is
// (and succeeds). The file is replaced whole, so it never holds half a list; when it cannot
// be opened (another running copy holds it) or written, it keeps its earlier content and the
// result says why. `made` is written as it is when it holds every record of the list; the
// caller makes sure that no record changed since it was made. A file that holds the list's
// text already is left alone. Throws as foll_file_path does.
Status foll_save(const foll_list& list, const DataDir& dir, std::string_view channel,
                 const FollowerFileText* made = nullptr);

// Empties the list, then reads the channel's follower file into it; a missing file is
// created empty. Fails, with the list empty, when the file cannot be opened or locked. Lines end at
// LF, CR LF or CR; empty lines, lines of blanks and lines that start with a NUL byte are passed
// over, as is a UTF-8 byte-order mark in front of the first line. Throws as foll_file_path does.
Status foll_load(foll_list& list, const DataDir& dir, std::string_view channel);

} // namespace lc
