#include "followers/line_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lc {
namespace {

using test::TempDir;

// The texts of the first `calls` calls of ReadLine over a file holding `content`.
std::vector<std::string> read_lines(const std::string& content, std::size_t calls) {
    TempDir tmp;
    tmp.write("f.txt", content);
    File file = File::open_unshared(tmp.file("f.txt"), File::Mode::OpenExisting);
    EXPECT_TRUE(file.is_open());
    LineReader reader(file);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < calls; ++i)
        lines.emplace_back(reader.ReadLine());
    return lines;
}

TEST(ReadLine, LineEndsAndUnusualBytes) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> expected; // the first calls; the last one is past the end
    };
    const std::string x1023(1023, 'x');
    const Case cases[] = {
        {"CR LF ends a line like LF", "a\r\nb\n", {"a", "b", ""}},
        {"CR before another byte vanishes", "a\rb\n", {"ab", ""}},
        {"the byte after a CR is not tested again", "a\r\r\n", {"a\r", ""}},
        {"CR at the end of the file stays", "a\r", {"a\r", ""}},
        {"CR CR at the end of the file", "a\r\r", {"a\r", ""}},
        {"last line without LF is whole", "a\nlast", {"a", "last", ""}},
        {"empty line gives an empty text, the next line follows", "a\n\nb\n", {"a", "", "b", ""}},
        {"CR LF alone is an empty line", "\r\nb\n", {"", "b"}},
        {"empty file", "", {"", ""}},
        {"text ends at a NUL, the line is still consumed",
         std::string("ab\0cd\nef\n", 9),
         {"ab", "ef", ""}},
        {"NUL first gives an empty text", std::string("\0x\ny\n", 5), {"", "y"}},
        {"1023 bytes are kept whole", x1023 + "\nnext\n", {x1023, "next", ""}},
        {"longer lines are cut, the rest skipped", x1023 + "yyy\nnext\n", {x1023, "next", ""}},
        {"cut line ending in CR LF", x1023 + "yy\r\nnext\n", {x1023, "next", ""}},
        {"cut last line without LF", x1023 + "yy", {x1023, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_lines(c.content, c.expected.size()), c.expected) << c.what;
}

TEST(ReadLine, LinesAcrossReadBufferRefills) {
    // Far more than one read of the reader's buffer, with CR LF pairs at every offset, so
    // some CR is the last byte of a read and its LF the first byte of the next.
    std::string content;
    std::vector<std::string> expected;
    for (int i = 0; content.size() < 300 * 1024; ++i) {
        std::string line = "line" + std::to_string(i) + std::string(i % 37, 'z');
        content += line + (i % 2 ? "\r\n" : "\n");
        expected.push_back(line);
    }
    expected.emplace_back(); // then the end
    EXPECT_EQ(read_lines(content, expected.size()), expected);
}

TEST(ReadLine, CarriageReturnAsLastByteOfARead) {
    // The reader reads 64 KiB at a time; put a CR at the last byte of the first read.
    constexpr std::size_t kRead = 64 * 1024;
    for (const char* after : {"\n", "c\n"}) {
        std::string content;
        std::vector<std::string> expected;
        while (content.size() + 600 < kRead) {
            content += std::string(99, 'a') + "\n";
            expected.push_back(std::string(99, 'a'));
        }
        const std::string head(kRead - 1 - content.size(), 'b');
        content += head + "\r" + after + "next\n";
        expected.push_back(head + (after[0] == '\n' ? "" : "c"));
        expected.push_back("next");
        ASSERT_EQ(content[kRead - 1], '\r');
        EXPECT_EQ(read_lines(content, expected.size()), expected) << "after CR: " << after;
    }
}

TEST(ReadLine, ClosedFileGivesEmptyText) {
    File closed;
    LineReader reader(closed);
    EXPECT_EQ(reader.ReadLine(), "");
    EXPECT_EQ(reader.ReadLine(), "");
}

} // namespace
} // namespace lc
