// What a chat server may send: the byte stream cut into lines (in pieces as the network
// delivers them), each line parsed, turned into events and delivered to the chat view.
#include "chat/chat_handlers.h"
#include "chat/irc_line.h"
#include "chat/irc_receive.h"
#include "fuzz_support.h"

#include <vector>

namespace {

using namespace lc;

class CountingList : public ChatList {
public:
    std::size_t add_item(std::string_view text) override {
        bytes += text.size();
        return items++;
    }
    void select_item(std::size_t index) override { LC_FUZZ_CHECK(index < items); }
    void remove_first_items(std::size_t count) override {
        LC_FUZZ_CHECK(count <= items);
        items -= count;
    }
    std::size_t items = 0;
    std::size_t bytes = 0;
};

std::vector<std::string> cut_lines(std::string_view stream, std::size_t piece) {
    IrcLineBuffer buffer;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        buffer.feed(stream.substr(at, piece), [&lines](std::string_view line) {
            LC_FUZZ_CHECK(!line.empty() && line.size() < irc_max_line_bytes);
            LC_FUZZ_CHECK(line.find('\n') == std::string_view::npos);
            lines.emplace_back(line);
        });
    return lines;
}

void check_parse(std::string_view text) {
    const std::optional<IrcLine> line = parse_irc_line(text);
    if (!line)
        return;
    LC_FUZZ_CHECK(!line->verb.empty());
    LC_FUZZ_CHECK(line->verb.find(' ') == std::string::npos);
    if (line->source) {
        const IrcUserHost parts = split_user_host(*line->source);
        LC_FUZZ_CHECK(parts.nick.size() <= line->source->size());
        LC_FUZZ_CHECK(nick_of(*line->source).size() <= line->source->size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte is the size of the pieces the stream arrives in.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view stream = fuzz::as_text(data + 1, size - 1);

    const std::vector<std::string> lines = cut_lines(stream, piece);
    LC_FUZZ_CHECK(lines == cut_lines(stream, stream.size() + 1));

    IrcEventQueue queue;
    IrcReceiver receiver(queue);
    for (const std::string& line : lines) {
        check_parse(line);
        if (std::optional<std::string> answer = receiver.receive(line))
            LC_FUZZ_CHECK(answer->find_first_of(std::string_view("\r\n\0", 3)) ==
                          std::string::npos);
    }

    CountingList list;
    fuzz::NullScreen screen;
    ChatView view(list, screen, [] { return true; });
    // A dispatch delivers a batch at a time.
    for (std::size_t rounds = 0; queue.size() > 0; ++rounds) {
        LC_FUZZ_CHECK(rounds <= lines.size());
        queue.dispatch(view);
    }
    LC_FUZZ_CHECK(list.items <= kDefaultChatLines);
    return 0;
}
