// The trace's newest records within its bound, whatever their sizes.
#include "api/trace_tail.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lc {
namespace {

// Feeds records into a TraceTail of a given byte limit and compares the text that comes out. The
// helper joins the pieces passed to write_out's callback into one string, and doing so empties the
// tail, which the test confirms by writing out a second time.
std::string written(TraceTail& tail) {
    std::string out;
    tail.write_out([&out](std::span<const std::string_view> texts) {
        for (const std::string_view t : texts)
            out += t;
    });
    return out;
}

TEST(TraceTail, KeepsTheNewestWholeRecordsWithinTheBound) {
    struct Case {
        const char* what;
        std::size_t limit;
        std::vector<std::pair<std::string, std::string>> records;
        std::string kept;
    };
    // Head and body both count towards the limit. With 13, the three records make 6 + 6 + 4 = 16
    // bytes, so the first goes whole and 10 remain. With 8, the newest alone has 12 and is cut to
    // its first 8.
    const Case cases[] = {
        {"no trace", 0, {{"h1", "body"}}, ""},
        {"all fit", 20, {{"h1", "aaaa"}, {"h2", "bbbb"}}, "h1aaaah2bbbb"},
        {"the oldest go whole", 13, {{"h1", "aaaa"}, {"h2", "bbbb"}, {"h3", "cc"}}, "h2bbbbh3cc"},
        {"one record over the bound keeps its start", 5, {{"h1", "abcdefgh"}}, "h1abc"},
        {"a head over the bound alone", 3, {{"head", "body"}}, "hea"},
        {"a large record pushes out the rest", 8, {{"h1", "aa"}, {"h2", "bbbbbbbbbb"}}, "h2bbbbbb"},
    };
    for (const Case& c : cases) {
        TraceTail tail(c.limit);
        for (const auto& [head, body] : c.records)
            tail.add(head, body);
        EXPECT_EQ(written(tail), c.kept) << c.what;
        EXPECT_TRUE(tail.empty()) << c.what;
        EXPECT_EQ(written(tail), "") << c.what << ": written once";
    }
}

} // namespace
} // namespace lc
