// What a headless run prints of texts that come from outside (status lines of the service,
// labels, names in the view, error messages): their control characters reach the terminal
// escaped, never as the sequences themselves.
#include "app/headless.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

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

} // namespace
} // namespace lc
