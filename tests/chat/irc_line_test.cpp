// The line parser against the public conformance cases, and the bounded line buffer.
#include "chat/irc_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <yaml-cpp/yaml.h>

namespace lc {
namespace {

// Checks the parser and the line buffer as separate groups with no shared state. YAML tables read
// through case_file drive the splitting of whole messages and of sources, and small tables in the
// code cover lines without a verb and the unparsed rest of a line. The buffer tests push byte
// chunks through feed_all, which gathers the finished lines and the number of skipped ones.
// SCOPED_TRACE names the failing row in the table-driven tests.
std::string case_file(const std::string& name) {
    return std::string(LUMACAST_SOURCE_DIR) + "/tests/chat/data/irc-parser-tests/" + name;
}

TEST(IrcLineConformance, MessagesSplitIntoTheirAtoms) {
    YAML::Node cases = YAML::LoadFile(case_file("msg-split.yaml"))["tests"];
    ASSERT_TRUE(cases.IsSequence());
    // An empty or cut-down table would let the loop pass having checked little or nothing, so a
    // minimum size is demanded first.
    ASSERT_GT(cases.size(), 30u);
    for (const YAML::Node& c : cases) {
        const std::string input = c["input"].as<std::string>();
        SCOPED_TRACE(input);
        const YAML::Node atoms = c["atoms"];
        std::optional<IrcLine> line = parse_irc_line(input);
        ASSERT_TRUE(line.has_value());

        EXPECT_EQ(line->verb, atoms["verb"].as<std::string>());
        // A missing key reads as false in yaml-cpp, while converting it with as() would throw. No
        // source must give an empty optional, which is different from a source that is an empty
        // string.
        if (atoms["source"])
            EXPECT_EQ(line->source, atoms["source"].as<std::string>());
        else
            EXPECT_FALSE(line->source.has_value());

        // Params and tags have no such distinction: a case that leaves the key out expects an
        // empty container.
        std::vector<std::string> params;
        if (atoms["params"])
            params = atoms["params"].as<std::vector<std::string>>();
        EXPECT_EQ(line->params, params);

        std::map<std::string, std::string> tags;
        if (atoms["tags"])
            tags = atoms["tags"].as<std::map<std::string, std::string>>();
        EXPECT_EQ(line->tags, tags);
    }
}

TEST(IrcLineConformance, SourcesSplitIntoNickUserHost) {
    YAML::Node cases = YAML::LoadFile(case_file("userhost-split.yaml"))["tests"];
    ASSERT_TRUE(cases.IsSequence());
    ASSERT_GT(cases.size(), 3u);
    for (const YAML::Node& c : cases) {
        const std::string source = c["source"].as<std::string>();
        SCOPED_TRACE(source);
        const YAML::Node atoms = c["atoms"];
        // Parts that a case leaves out are expected as empty strings, so a source that is only a
        // nick must give an empty user and host.
        auto atom = [&atoms](const char* key) {
            return atoms[key] ? atoms[key].as<std::string>() : std::string();
        };
        IrcUserHost parts = split_user_host(source);
        EXPECT_EQ(parts.nick, atom("nick"));
        EXPECT_EQ(parts.user, atom("user"));
        EXPECT_EQ(parts.host, atom("host"));
        // The shortcut for the nick has to agree with the full split on the same source.
        EXPECT_EQ(nick_of(source), atom("nick"));
    }
}

TEST(IrcLine, LinesWithoutVerbGiveNothing) {
    for (const char* input : {"", "   ", ":source.only", "@a=b", "@a=b :src "}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(parse_irc_line(input).has_value());
    }
}

// The message of the day is shown as the rest of each reply line behind its code.
TEST(IrcLine, ParamsTextKeepsTheRestOfTheLineUnchanged) {
    struct Case {
        const char* input;
        const char* rest;
    } cases[] = {
        {":tmi.twitch.tv 372 glow_meter :You are in a maze", "glow_meter :You are in a maze"},
        {":srv 375 nick :-  two  blanks ", "nick :-  two  blanks "},
        {"@t=1 :srv 376   nick :>", "nick :>"},
        {":srv 376", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto line = parse_irc_line(c.input);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->params_text, c.rest);
    }
}

std::vector<std::string> feed_all(IrcLineBuffer& buffer, const std::vector<std::string>& chunks,
                                  std::size_t* skipped = nullptr) {
    std::vector<std::string> lines;
    std::size_t dropped = 0;
    // The views are copied into strings, so the result does not depend on the buffer's storage
    // once feed returns. One chunk can finish several lines or none.
    for (const auto& chunk : chunks)
        dropped += buffer.feed(chunk, [&lines](std::string_view l) { lines.emplace_back(l); });
    if (skipped)
        *skipped = dropped;
    return lines;
}

TEST(IrcLineBuffer, CutsLinesAcrossChunks) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    } cases[] = {
        {"whole lines", {"A\r\nB\r\n"}, {"A", "B"}},
        {"split inside a line", {"PRIV", "MSG #c :x\r\n"}, {"PRIVMSG #c :x"}},
        {"split between CR and LF", {"A\r", "\nB\r\n"}, {"A", "B"}},
        {"bare LF", {"A\nB\n"}, {"A", "B"}},
        {"empty lines left out", {"\r\n\r\nA\r\n\n"}, {"A"}},
        {"unfinished line kept back", {"A\r\nB"}, {"A"}},
        {"CR inside a line stays", {"A\rB\r\n"}, {"A\rB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer carries an unfinished line into the next feed, so each case needs a new one:
        // the "B" kept back in one case would otherwise turn the next case's line into "BA\rB".
        IrcLineBuffer buffer;
        EXPECT_EQ(feed_all(buffer, c.chunks), c.lines);
    }
}

// The limit counts a line with its terminator: 8703 bytes pass, one more is skipped whole,
// and the next line is read as usual, however the bytes arrive.
TEST(IrcLineBuffer, SkipsLinesOverTheLimitWhole) {
    const std::size_t limit = irc_max_line_bytes;
    ASSERT_EQ(limit, 8703u);
    struct Case {
        std::size_t content; // bytes before CR LF
        bool kept;
    } cases[] = {{limit - 2, true}, {limit - 1, false}, {limit + 1, false}, {100 * 1024, false}};
    for (const Case& c : cases) {
        // Chunks of one byte also part CR from LF every time and make the limit be reached in the
        // middle of a line.
        for (std::size_t chunk_size : {std::size_t(1000), std::size_t(4096), std::size_t(1)}) {
            SCOPED_TRACE(std::to_string(c.content) + " bytes in chunks of " +
                         std::to_string(chunk_size));
            std::string data = std::string(c.content, 'x') + "\r\nNEXT\r\n";
            std::vector<std::string> chunks;
            for (std::size_t i = 0; i < data.size(); i += chunk_size)
                chunks.push_back(data.substr(i, chunk_size));
            IrcLineBuffer buffer;
            std::size_t skipped = 0;
            auto lines = feed_all(buffer, chunks, &skipped);
            std::vector<std::string> expected;
            if (c.kept)
                expected.push_back(std::string(c.content, 'x'));
            expected.push_back("NEXT");
            EXPECT_EQ(lines, expected);
            // Skipped lines are counted, not bytes or chunks: 102400 bytes fed one at a time still
            // count as 1.
            EXPECT_EQ(skipped, c.kept ? 0u : 1u);
        }
    }
}

// A bare LF takes one byte where CR LF takes two, so 8702 bytes of content still total 8703 here.
TEST(IrcLineBuffer, BareLfLineMayBeOneByteLonger) {
    IrcLineBuffer buffer;
    auto lines = feed_all(buffer, {std::string(irc_max_line_bytes - 1, 'y') + "\nN\n"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), irc_max_line_bytes - 1);
}

} // namespace
} // namespace lc
