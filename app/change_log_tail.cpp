/*
 * Finds the lines a sync appended to a channel's change log: the caller notes the size before the
 * sync and reads from that offset afterwards.
 */
#include "app/change_log_tail.h"

#include "app/main_state.h"
#include "followers/change_log.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace lc {

std::uintmax_t change_log_end(const MainState& s) {
    std::error_code error;
    const std::uintmax_t size =
        std::filesystem::file_size(changes_file_path(s.data_dir(), s.sync.channel_name), error);
    // A log that does not exist yet counts as 0, so everything later written to it is new.
    return error ? 0 : size;
}

std::string change_log_since(const MainState& s, std::uintmax_t end) {
    std::ifstream in(changes_file_path(s.data_dir(), s.sync.channel_name), std::ios::binary);
    if (!in.seekg(static_cast<std::streamoff>(end)))
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace lc
