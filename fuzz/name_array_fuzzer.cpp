// The string arrays of a chatter list: next_quoted token by token, read_name_array into the
// fixed table, and the chatter view built from them.
#include "api/chatter_view.h"
#include "api/v5/v5_chatters.h"
#include "base/text.h"
#include "followers/bot_list.h"
#include "fuzz_support.h"

#include <memory>

namespace {

using namespace lc;

// The loop has no bound of its own: it ends when next_quoted finds no further token, so a call
// that returned a token without moving pos forward would show as a hang.
void check_tokens(std::string_view text) {
    std::size_t pos = 0;
    while (auto token = next_quoted(text, pos)) {
        LC_FUZZ_CHECK(pos <= text.size());
        // A token is a view into text, so its two ends are compared by address with the ends of
        // the input.
        LC_FUZZ_CHECK(token->data() >= text.data() &&
                      token->data() + token->size() <= text.data() + text.size());
        LC_FUZZ_CHECK(token->find('"') == std::string_view::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = lc::fuzz::as_text(data, size);
    check_tokens(text);

    // One table serves every key and every input, so slots past the count just read may still hold
    // names of an earlier call. That is why the loop below looks at the first `read` slots only.
    static const auto names = std::make_unique<chatter_table>();
    for (std::string_view key : {"moderators", "viewers", "vips"}) {
        const int read = read_name_array(text, key, *names);
        LC_FUZZ_CHECK(read >= 0 && static_cast<std::size_t>(read) <= kChatterSlots);
        for (int i = 0; i < read; ++i)
            LC_FUZZ_CHECK((*names)[static_cast<std::size_t>(i)].size() <= kChatterNameMaxBytes);
    }

    static const BotList bots;
    foll_list followers;
    foll_create(followers, "anna", 1, "a note");
    foll_create(followers, "bob", 2, "");
    std::string view;
    const int chatters = build_chatter_view(text, bots, followers, false, *names, view);
    LC_FUZZ_CHECK(chatters >= 0 && static_cast<std::size_t>(chatters) <= kChatterSlots);
    LC_FUZZ_CHECK(view.size() <= kChatterViewMaxBytes);
    // Same text and lists with the flag set: names may drop out of the count but none may join, so
    // 3 chatters can become 2 and never 4. The view still holds the first call's text when this
    // call starts.
    const int counted = build_chatter_view(text, bots, followers, true, *names, view);
    LC_FUZZ_CHECK(counted <= chatters);
    return 0;
}
