// The program's own text files as a user or a broken disk may leave them: the line reader
// under the follower file and the bot file. A follower file that was read once and written
// back must read back to the very same file.
#include "followers/bot_list.h"
#include "followers/follower_file.h"
#include "followers/line_reader.h"
#include "fuzz_support.h"

#include <fstream>
#include <iterator>

namespace {

using namespace lc;

// Binary mode keeps line ends as they are, so two results compare byte for byte. A file that
// cannot be opened gives an empty string.
std::string read_back(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads up to the first empty result of ReadLine, which this loop takes as the end.
void check_lines(const fuzz::ScratchDir& scratch, std::string_view content) {
    scratch.write("lines.txt", content);
    File file = File::open_unshared(scratch.dir() + "lines.txt", File::Mode::OpenExisting);
    LineReader reader(file);
    std::size_t lines = 0;
    for (std::string_view line = reader.ReadLine(); !line.empty(); line = reader.ReadLine()) {
        LC_FUZZ_CHECK(line.size() <= kMaxLineBytes);
        LC_FUZZ_CHECK(line.find('\n') == std::string_view::npos);
        LC_FUZZ_CHECK(line.find('\0') == std::string_view::npos);
        // A line that is not empty uses up at least one byte, so "a\nb" with its 3 bytes may give
        // 3 lines at most. A reader that repeats a line for ever fails here instead of hanging.
        LC_FUZZ_CHECK(++lines <= content.size());
    }
}

// The raw content is never compared with what is saved, since loading may drop or tidy damaged
// lines. The first save sets the reference, and a second load and save must reproduce it.
void check_follower_file(const fuzz::ScratchDir& scratch, std::string_view content) {
    const DataDir dir(scratch.dir());
    const std::string path = foll_file_path(dir, "");
    scratch.write("follower.txt", content);

    foll_list list;
    LC_FUZZ_CHECK(foll_load(list, dir, ""));
    // Ends the check when no entry was read, so foll_save is tried only with at least one.
    if (list.empty())
        return;
    LC_FUZZ_CHECK(foll_save(list, dir, ""));
    const std::string first = read_back(path);

    foll_list again;
    LC_FUZZ_CHECK(foll_load(again, dir, ""));
    // Comparing the counts before the second save tells entries lost in loading from a difference
    // in writing.
    LC_FUZZ_CHECK(again.count() == list.count());
    LC_FUZZ_CHECK(foll_save(again, dir, ""));
    LC_FUZZ_CHECK(read_back(path) == first);
}

void check_bot_file(const fuzz::ScratchDir& scratch, std::string_view content) {
    scratch.write("bots.txt", content);
    BotList bots;
    LC_FUZZ_CHECK(read_bot_file(bots, DataDir(scratch.dir())));
    for (const std::string& entry : bots.entries()) {
        LC_FUZZ_CHECK(!entry.empty() && entry.size() <= kMaxLineBytes);
        // An entry must be found under the very text it is stored as, so reading the file and
        // looking up a name have to treat that text alike.
        LC_FUZZ_CHECK(bots.contains(entry));
    }
}

} // namespace

// The checks share one folder but write different files, and each write truncates, so no bytes of
// a longer earlier input stay behind in them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content = fuzz::as_text(data, size);
    const auto& scratch = fuzz::ScratchDir::get();
    check_lines(scratch, content);
    check_follower_file(scratch, content);
    check_bot_file(scratch, content);
    return 0;
}
