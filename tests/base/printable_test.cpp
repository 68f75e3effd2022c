// Text from outside shown on a terminal or in a list: what acts instead of showing is escaped,
// everything else passes unchanged.
#include "base/printable.h"

#include <gtest/gtest.h>
#include <string>

namespace lc {
namespace {

TEST(Printable, EscapesWhatCouldActInsteadOfShowing) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain text, a \\o/ and 100%", "plain text, a \\o/ and 100%"},
        {"grüße 👋 これは", "grüße 👋 これは"},
        {"line one\nline two\tcolumn", "line one\nline two\tcolumn"},
        // A terminal's colour and title sequences, a bell, a carriage return that would
        // overwrite the line.
        {"\x1B[31mred\x1B[0m", "\\x1B[31mred\\x1B[0m"},
        {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"done\rfake", "done\\x0Dfake"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"del\x7F", "del\\x7F"},
        // C1 controls, as UTF-8 (CSI is U+009B) and as the raw byte an 8-bit terminal reads.
        {"\xC2\x9B"
         "31m",
         "\\u009B31m"},
        {"\x9B"
         "31m",
         "\\x9B31m"},
        // Bidirectional overrides, embeddings and isolates reorder what follows them.
        {"abc\xE2\x80\xAE"
         "fdp.exe",
         "abc\\u202Efdp.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9", "\\u2066x\\u2067y\\u2068z\\u2069"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},
        // Marks and joiners that only shape text are kept.
        {"\xE2\x80\x8F\xE2\x80\x8D", "\xE2\x80\x8F\xE2\x80\x8D"},
        // No valid UTF-8: a lone continuation byte, a cut sequence at the end, an overlong
        // form of ESC, a surrogate, a value past U+10FFFF.
        {"\x80x", "\\x80x"},
        {"end\xE2\x80", "end\\xE2\\x80"},
        {"\xC0\x9B", "\\xC0\\x9B"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(printable(c.in), c.out);
    }
}

} // namespace
} // namespace lc
