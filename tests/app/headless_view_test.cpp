// What a headless run prints of texts that come from outside (status lines of the service,
// labels, names in the view, error messages): their control characters reach the terminal
// escaped, never as the sequences themselves.
#include "app/headless.h"
#include "app/watch.h"
#include "support/local_time.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>

namespace lc {
namespace {

TEST(HeadlessView, TextsFromOutsideArePrintedWithTheirControlCharactersEscaped) {
    const std::string hostile = "x\x1B]0;owned\x07\x1B[2J\rfake\xE2\x80\xAE";
    const std::string shown = "x\\x1B]0;owned\\x07\\x1B[2J\\x0Dfake\\u202E";
    struct Case {
        const char* name;
        std::function<void(HeadlessView&)> call;
        std::string out;
        std::string err;
    } cases[] = {
        {"status", [&](HeadlessView& v) { v.set_status(1, hostile); }, "Status: " + shown + "\n",
         ""},
        {"follower label", [&](HeadlessView& v) { v.set_follower_label(hostile); },
         "Follower: " + shown + "\n", ""},
        {"error", [&](HeadlessView& v) { v.show_error(hostile); }, "", "lumacast: " + shown + "\n"},
        {"view", [&](HeadlessView& v) { v.set_view_text("Moderators:\n" + hostile + "\n"); },
         "Moderators:\n" + shown + "\n", ""},
        // A view that grows prints only what was added, escaped as well.
        {"growing view",
         [&](HeadlessView& v) {
             v.set_view_text("Loading");
             v.set_view_text("Loading" + hostile);
         },
         "Loading" + shown + "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        std::ostringstream err;
        {
            HeadlessView view(out, err);
            c.call(view);
        }
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

// The lines a watch prints as changes are logged carry the time in front; the change log's
// own text follows unchanged, a last line without its line feed included.
TEST(HeadlessView, WatchLinesCarryTheirTimeInFront) {
    const std::string t = "2027-03-07T14:03:12+01:00";
    struct Case {
        std::string lines;
        std::string stamped;
    } cases[] = {
        {"", ""},
        {"Sunday 07.03.2027: New Follower anna,42\n",
         t + " Sunday 07.03.2027: New Follower anna,42\n"},
        {"a\nb\n", t + " a\n" + t + " b\n"},
        {"a\n\nb", t + " a\n" + t + " \n" + t + " b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stamp_lines(c.lines, t), c.stamped) << c.lines;

    std::ostringstream out;
    std::ostringstream err;
    HeadlessView view(out, err);
    view.set_status(1, "OK");
    view.stamp_status(true);
    view.set_status(1, "Background sync: 2 changes logged");
    const std::string said = out.str();
    ASSERT_EQ(said.rfind("Status: OK\n", 0), 0u) << said;
    const std::string second = said.substr(11);
    EXPECT_TRUE(test::starts_with_time(second)) << second;
    EXPECT_EQ(second.substr(26), "Status: Background sync: 2 changes logged\n");
}

} // namespace
} // namespace lc
