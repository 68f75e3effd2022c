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

// Every line next_line gives over a file holding `content`, up to its end.
std::vector<std::string> next_lines(const std::string& content) {
    TempDir tmp;
    tmp.write("f.txt", content);
    File file = File::open_unshared(tmp.file("f.txt"), File::Mode::OpenExisting);
    EXPECT_TRUE(file.is_open());
    LineReader reader(file);
    std::vector<std::string> lines;
    while (const auto line = reader.next_line())
        lines.emplace_back(*line);
    return lines;
}

// The follower file's reader takes a buffer at a time: lines that run over a read's end, a
// CR as a read's last byte, cut and NUL-led lines there read as inside one read.
TEST(NextLine, LinesAcrossReadBufferRefills) {
    constexpr std::size_t kRead = 64 * 1024;
    struct Case {
        const char* what;
        std::string boundary;              // its first byte is the last one of the first read
        std::vector<std::string> expected; // the first goes on from the bytes before it
    };
    const std::string y2000(2000, 'y');
    const Case cases[] = {
        {"CR LF", "\r\nnext", {"", "next"}},
        {"a lone CR", "\rnext", {"", "next"}},
        {"CR at the end of the file", "\r", {""}},
        {"LF", "\nnext\r\n", {"", "next"}},
        {"a line over the limit", "x" + y2000 + "\nnext", {"x" + y2000, "next"}},
        {"a NUL in a line", std::string("q\0rest\nnext", 12), {"q", "next"}},
    };
    for (const Case& c : cases) {
        std::string content;
        std::vector<std::string> expected;
        for (int i = 0; kRead - content.size() > 60; ++i) {
            std::string line = "line" + std::to_string(i) + std::string(i % 37, 'z');
            content += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
            expected.push_back(line);
        }
        const std::string head(kRead - 1 - content.size(), 'h');
        content += head + c.boundary;
        ASSERT_EQ(content.substr(kRead - 1, 1), c.boundary.substr(0, 1));
        expected.push_back((head + c.expected.front()).substr(0, kMaxLineBytes));
        expected.insert(expected.end(), c.expected.begin() + 1, c.expected.end());
        EXPECT_EQ(next_lines(content), expected) << c.what;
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
