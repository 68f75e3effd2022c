/*
 * Turns argument lists and made-up environments into options and checks the outcome, never reading
 * the real environment. Each parse gives either an exit status with a message, or no status and
 * options that can be used, so the status is the first thing to look at. A value on the command
 * line beats the matching variable, and a variable beats the built-in default. Some tests go past
 * parsing: they create data folders below a temporary directory and check their permission bits,
 * or cut a path down to its folder.
 */
#include "app/options.h"
#include "base/version.h"
#include "chat/irc_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace lc {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// The lookup holds env by reference. A braced map passed at the call lives until the caller's full
// expression ends, which covers this function, but nothing may keep the lookup for longer.
ParsedOptions parse(const std::vector<std::string>& args, const Env& env = {},
                    bool installed = false) {
    const EnvLookup lookup = [&env](std::string_view name) -> std::optional<std::string> {
        // Searching with a string_view compiles only because Env uses the transparent comparator
        // std::less<>.
        const auto it = env.find(name);
        // An empty variable counts as unset here, so no test can tell the two apart. Arguments get
        // no such treatment: "--channel=" reaches the parser with its empty value.
        if (it == env.end() || it->second.empty())
            return std::nullopt;
        return it->second;
    };
    // The program folder is passed with its closing slash, and comes back unchanged as the default
    // data folder when installed is false.
    return parse_options(args, lookup, {"/opt/lumacast/", installed});
}

TEST(Options, DefaultsWithoutArguments) {
    const auto r = parse({});
    // The status is an optional, so this asks that there is none at all; a status of 0, as --help
    // gives, would fail here.
    EXPECT_FALSE(r.exit_status);
    EXPECT_EQ(r.options.data_dir, "/opt/lumacast/");
    EXPECT_TRUE(r.options.data_dir_is_default);
    EXPECT_EQ(r.options.api_host, "api.twitch.tv");
    EXPECT_EQ(r.options.chatter_host, "tmi.twitch.tv");
    EXPECT_EQ(r.options.chat_server, "ircs://irc.chat.twitch.tv:6697");
    EXPECT_TRUE(parse_chat_server(r.options.chat_server).tls); // the chat client takes it as TLS
    EXPECT_EQ(r.options.ca_file, "");
    // No channel at all differs from an empty one, which a later test sets with "--channel=".
    EXPECT_FALSE(r.options.channel);
    EXPECT_FALSE(r.options.headless);
}

TEST(Options, CommandLineAndEnvironmentWithTheCommandLineWinning) {
    const Env env = {{"LUMACAST_DATA_DIR", "/env/data"},
                     {"LUMACAST_API_HOST", "env-api:1"},
                     {"LUMACAST_CHATTER_HOST", "env-chatters"},
                     {"LUMACAST_CHAT_SERVER", "irc://127.0.0.1:6667"},
                     {"LUMACAST_CA_FILE", "/env/ca.pem"},
                     {"LUMACAST_CHANNEL", "envchannel"},
                     {"LUMACAST_HEADLESS", "yes"}};
    const auto from_env = parse({}, env);
    ASSERT_FALSE(from_env.exit_status) << from_env.message;
    // The closing slash is added when it is missing, so file names can be appended directly. A
    // folder given with one, such as "/cli/data/" below, does not get a second.
    EXPECT_EQ(from_env.options.data_dir, "/env/data/");
    EXPECT_FALSE(from_env.options.data_dir_is_default);
    EXPECT_EQ(from_env.options.api_host, "env-api:1");
    EXPECT_EQ(from_env.options.chatter_host, "env-chatters");
    EXPECT_EQ(from_env.options.chat_server, "irc://127.0.0.1:6667");
    EXPECT_EQ(from_env.options.ca_file, "/env/ca.pem");
    EXPECT_EQ(from_env.options.channel, "envchannel");
    EXPECT_TRUE(from_env.options.headless);

    // The whole environment from above is passed again, so the values below have to beat variables
    // that are set. Both spellings, "--name value" and "--name=value", are mixed on purpose to
    // cover each.
    const auto r = parse({"--data-dir", "/cli/data/", "--api-host=127.0.0.1:8443", "--chatter-host",
                          "[::1]:9443", "--chat-server", "ircs://localhost", "--ca-file", "ca.pem",
                          "--channel=", "--headless"},
                         env);
    ASSERT_FALSE(r.exit_status) << r.message;
    EXPECT_EQ(r.options.data_dir, "/cli/data/");
    EXPECT_EQ(r.options.api_host, "127.0.0.1:8443");
    // The brackets separate the colons of an IPv6 address from the one before the port.
    EXPECT_EQ(r.options.chatter_host, "[::1]:9443");
    EXPECT_EQ(r.options.chat_server, "ircs://localhost");
    EXPECT_EQ(r.options.ca_file, "ca.pem");
    EXPECT_EQ(r.options.channel, ""); // given empty on the command line: this run's channel
    EXPECT_TRUE(r.options.headless);

    // Being set is not enough to turn the flag on: the value is read, and "0" means off.
    EXPECT_FALSE(parse({}, {{"LUMACAST_HEADLESS", "0"}}).options.headless);
}

TEST(Options, WrongCommandLinesEndWithStatusTwoAndAMessage) {
    // The rows cover unknown names, stray words, missing or empty values, values given to plain
    // flags, and malformed hosts. Ports must fit 1 to 65535, so 99999 and 0 both fail, as does a
    // colon with nothing after it. A host may not bring a path, a query or a user part.
    const std::vector<std::vector<std::string>> cases = {
        {"--verbose"},
        {"extra"},
        {"-x"},
        {"--data-dir"},
        {"--data-dir="},
        {"--headless=1"},
        {"--api-host", "evil.example/path?x="},
        {"--api-host", "host:99999"},
        {"--api-host", "host:"},
        {"--chatter-host", "user@host"},
        {"--chatter-host", "[::1"},
        {"--chat-server", "http://irc.example"},
        {"--chat-server", "ircs://"},
        {"--chat-server", "irc://host:0"},
        {"--ca-file="},
        {"--help=yes"},
        {"--version=2"},
        {"--api", "v6"},
    };
    for (const auto& args : cases) {
        const auto r = parse(args);
        // This has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(r.exit_status) << args[0];
        EXPECT_EQ(*r.exit_status, 2) << args[0];
        EXPECT_NE(r.message.find("lumacast: "), std::string::npos);
        EXPECT_NE(r.message.find("--help"), std::string::npos);
    }
    // A bad variable ends the start just like a bad argument, and the message names the variable,
    // since nothing on the command line would point to it.
    const auto bad_env = parse({}, {{"LUMACAST_HEADLESS", "perhaps"}});
    EXPECT_EQ(bad_env.exit_status, 2);
    EXPECT_NE(bad_env.message.find("LUMACAST_HEADLESS"), std::string::npos);
}

TEST(Options, HelpNamesEveryOptionAndItsVariableAndWinsOverEverything) {
    // Either the unknown option or the bad variable would give status 2 without --help. Help must
    // therefore win even when the error comes before it in the list.
    const auto r = parse({"--bogus", "--help"}, {{"LUMACAST_HEADLESS", "perhaps"}});
    ASSERT_EQ(r.exit_status, 0);
    for (std::string_view word :
         {"--data-dir DIR", "LUMACAST_DATA_DIR", "--api-host", "LUMACAST_API_HOST",
          "--chatter-host", "LUMACAST_CHATTER_HOST", "--chat-server", "LUMACAST_CHAT_SERVER",
          "--ca-file", "LUMACAST_CA_FILE", "--channel", "LUMACAST_CHANNEL", "--headless",
          "LUMACAST_HEADLESS", "--help", "XDG_DATA_HOME", "--api helix|v5", "LUMACAST_API",
          "--version"})
        EXPECT_NE(r.message.find(word), std::string::npos) << word;
}

TEST(Options, VersionAndApi) {
    // "x" is the value of --channel, so --version is still recognised after an option that takes a
    // value.
    const auto v = parse({"--channel", "x", "--version"});
    ASSERT_EQ(v.exit_status, 0);
    // The three pieces are joined by the compiler, which requires LUMACAST_VERSION to be a string
    // literal.
    EXPECT_EQ(v.message, "lumacast " LUMACAST_VERSION "\n");

    struct Case {
        std::vector<std::string> args;
        Env env;
        std::optional<ApiKind> api;
    };
    // The rows also show that the value ignores case ("HELIX" gives Helix) and that --api helix
    // beats a variable asking for v5.
    const Case cases[] = {
        {{}, {}, std::nullopt}, // the settings decide, else helix
        {{"--api", "v5"}, {}, ApiKind::V5},
        {{"--api=HELIX"}, {}, ApiKind::Helix},
        {{}, {{"LUMACAST_API", "v5"}}, ApiKind::V5},
        {{"--api", "helix"}, {{"LUMACAST_API", "v5"}}, ApiKind::Helix},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.args, c.env);
        ASSERT_FALSE(r.exit_status) << r.message;
        EXPECT_EQ(r.options.api, c.api);
    }
}

TEST(Options, InstalledLayoutKeepsDataUnderXdgDataHome) {
    struct Case {
        Env env;
        std::string dir; // empty: refused
    };
    // An absolute XDG_DATA_HOME wins over HOME, while a relative one is passed over, not refused,
    // and HOME is used instead. A HOME ending in a slash does not lead to a double slash. With
    // neither variable there is nothing to build a path from. LUMACAST_DATA_DIR is enough by
    // itself and is taken as given, without a "lumacast" folder below it.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/home/u/.data"}, {"HOME", "/home/u"}}, "/home/u/.data/lumacast/"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share/lumacast/"},
        {{{"HOME", "/home/u/"}}, "/home/u/.local/share/lumacast/"},
        {{}, ""},
        {{{"LUMACAST_DATA_DIR", "/given"}}, "/given/"},
    };
    for (const auto& c : cases) {
        const auto r = parse({}, c.env, true);
        if (c.dir.empty()) {
            EXPECT_EQ(r.exit_status, 2);
        } else {
            EXPECT_FALSE(r.exit_status) << r.message;
            EXPECT_EQ(r.options.data_dir, c.dir);
        }
    }
}

// The README's cron line and simulator snippet name folders that do not exist yet; they hold
// the user's notes on people, so only the owner may enter them.
TEST(Options, AMissingDataDirIsCreatedOwnerOnlyAndAPlainFileIsRefused) {
    test::TempDir tmp;
    // Both kinds of folder start with at least one missing level above them, so the call has to
    // create parents as well.
    for (const bool is_default : {true, false}) {
        Options o;
        o.data_dir_is_default = is_default;
        o.data_dir = tmp.file(is_default ? "xdg/lumacast" : "new/deeper/lc") + "/";
        const Status made = prepare_data_dir(o);
        EXPECT_TRUE(made) << made.error();
        ASSERT_TRUE(std::filesystem::is_directory(o.data_dir));
        struct stat st {};
        ASSERT_EQ(::stat(o.data_dir.c_str(), &st), 0);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode
        // must be exactly 0700. A folder made with mode 0777 under the common umask 022 would show
        // 0755 and fail.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << o.data_dir;
        ASSERT_EQ(::stat(tmp.file(is_default ? "xdg" : "new/deeper").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "the level above";
        // Preparing a folder that already exists must succeed, so the call can be repeated.
        const Status again = prepare_data_dir(o);
        EXPECT_TRUE(again) << "an existing folder: " << again.error();
    }

    tmp.write("plain", "x");
    // The first path is the file itself; the second would need that file as a parent folder. Both
    // errors must name the path.
    for (const char* path : {"plain", "plain/sub"}) {
        Options o;
        o.data_dir_is_default = false;
        o.data_dir = tmp.file(path) + "/";
        const Status refused = prepare_data_dir(o);
        EXPECT_FALSE(refused) << path;
        EXPECT_NE(refused.error().find("plain"), std::string::npos) << refused.error();
    }
    // A refusal must leave the file in the way with its content intact.
    EXPECT_EQ(tmp.read("plain"), "x");
}

TEST(Options, HelpListsEveryExitStatus) {
    const std::string help = help_text();
    // This relies on the status constants being consecutive numbers. The line break and the spaces
    // around the number make it match only as an entry of its own, so 1 is not found inside 10.
    for (int status = kExitOk; status <= kExitDataDirInUse; ++status)
        EXPECT_NE(help.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;
}

TEST(Options, FolderOfAPath) {
    // The result keeps its closing slash in all three forms: a normal path, a file directly below
    // the root, and a bare name, which gives the current folder.
    EXPECT_EQ(folder_of("/opt/lumacast/lumacast"), "/opt/lumacast/");
    EXPECT_EQ(folder_of("/lumacast"), "/");
    EXPECT_EQ(folder_of("lumacast"), "./");
    // The real path differs between machines, so only its last character is checked.
    EXPECT_EQ(folder_of(executable_path()).back(), '/');
}

} // namespace
} // namespace lc

namespace lc {
namespace {

TEST(Options, SignInOptions) {
    const auto defaults = parse({});
    EXPECT_EQ(defaults.options.id_host, "id.twitch.tv");
    EXPECT_FALSE(defaults.options.login);
    EXPECT_FALSE(defaults.options.logout);

    EXPECT_EQ(parse({}, {{"LUMACAST_ID_HOST", "localhost:8443"}}).options.id_host,
              "localhost:8443");
    const auto r =
        parse({"--id-host=127.0.0.1:9443", "--login"}, {{"LUMACAST_ID_HOST", "localhost:8443"}});
    ASSERT_FALSE(r.exit_status) << r.message;
    EXPECT_EQ(r.options.id_host, "127.0.0.1:9443");
    EXPECT_TRUE(r.options.login);
    EXPECT_TRUE(parse({"--logout"}).options.logout);

    // A host that could add a path or a user part to the sign-in URLs is refused.
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"--id-host", "id.twitch.tv/x?y="},
                                               {"--id-host", "user@id.twitch.tv"},
                                               {"--id-host", ""},
                                               {"--login=1"},
                                               {"--login", "--logout"}}) {
        // --login and --logout are each fine alone but refused together. An empty host is refused
        // too, unlike an empty channel.
        const auto refused = parse(wrong);
        EXPECT_EQ(refused.exit_status, 2) << wrong[0];
    }
    // The variable goes through a host check as well, so a space is refused there.
    EXPECT_EQ(parse({}, {{"LUMACAST_ID_HOST", "a b"}}).exit_status, 2);
}

TEST(Options, ExportOptions) {
    EXPECT_FALSE(parse({}).options.exports());
    // An export may be combined with --headless, whereas the rows further down refuse it next to
    // --login or --logout.
    const auto r = parse({"--export-followers", "f.csv", "--export-changes=c.csv", "--headless"});
    ASSERT_FALSE(r.exit_status) << r.message;
    EXPECT_EQ(r.options.export_followers, "f.csv");
    EXPECT_EQ(r.options.export_changes, "c.csv");
    EXPECT_TRUE(r.options.exports());
    // No variables: one left set in a shell would overwrite its file at every start.
    EXPECT_FALSE(parse({}, {{"LUMACAST_EXPORT_FOLLOWERS", "f.csv"}}).options.exports());

    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {"--export-followers"},
             {"--export-followers="},
             {"--export-changes", ""},
             {"--export-followers", "x.csv", "--export-changes", "x.csv"},
             {"--export-followers", "x.csv", "--login"},
             {"--export-changes", "x.csv", "--logout"}}) {
        // Giving both exports the same file name is refused too, as one file cannot hold both.
        const auto refused = parse(wrong);
        EXPECT_EQ(refused.exit_status, 2) << wrong.back();
    }
    const std::string help = parse({"--help"}).message;
    EXPECT_NE(help.find("--export-followers FILE"), std::string::npos);
    EXPECT_NE(help.find("--export-changes FILE"), std::string::npos);
}

} // namespace
} // namespace lc
