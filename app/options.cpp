/*
 * Turns the command line and environment into one checked Options value, then gets the process and
 * its data folder ready for a run. One table describes the options and drives the help text, the
 * environment pass and the argument loop; both passes hand their values to the same checking
 * function, the environment first so that arguments overwrite it. Refusals travel as text and end
 * as a result with exit status 2 instead of an exception. start_program ties the steps together:
 * the executable's path comes first because the default data folder may depend on it, then
 * parsing, then creating the folder. claim_data_dir is separate, and its cleanup depends on
 * holding the lock.
 */
#include "app/options.h"

#include "base/host_port.h"
#include "base/version.h"
#include "chat/irc_client.h"
#include "live/eventsub_client.h"

#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace lc {

namespace {

// Each value needs a row in kOptions and a case in apply; the row makes the option known to the
// parser and the help, the case stores its value.
enum class Kind {
    DataDir,
    Api,
    ApiHost,
    ChatterHost,
    ChatServer,
    CaFile,
    Channel,
    ExportFollowers,
    ExportChanges,
    Headless,
    Watch,
    EventSubUrl,
    IdHost,
    Login,
    Logout,
    Help,
    Version
};

// `argument` decides parsing as well as help: when it is empty, parse_options takes no value for
// the option and passes "1" to apply. `help` may hold line feeds, which help_text indents line by
// line.
struct OptionInfo {
    Kind kind;
    std::string_view name;     // on the command line, after "--"
    std::string_view env;      // the environment variable, empty: none
    std::string_view argument; // empty: a switch
    std::string_view help;
};

// The row order is the order of the help text and of the environment pass. The views point at
// string literals, so pointers to rows stay valid for the whole run.
constexpr OptionInfo kOptions[] = {
    {Kind::DataDir, "data-dir", "LUMACAST_DATA_DIR", "DIR",
     "folder of the settings, follower, change-log, bot and trace files\n"
     "(default: " /* completed in help_text */},
    {Kind::Api, "api", "LUMACAST_API", "helix|v5",
     "the service's API: helix (today's) or v5 (the first one, switched off by the\n"
     "service in 2022; for the simulator) (default: [SERVICE] API= of the settings,\n"
     "else helix)"},
    {Kind::ApiHost, "api-host", "LUMACAST_API_HOST", "HOST[:PORT]",
     "host of the web API (default: api.twitch.tv)"},
    {Kind::ChatterHost, "chatter-host", "LUMACAST_CHATTER_HOST", "HOST[:PORT]",
     "host of the chatter list (default: tmi.twitch.tv)"},
    {Kind::ChatServer, "chat-server", "LUMACAST_CHAT_SERVER", "URL",
     "chat server, ircs://HOST[:PORT] (TLS, port 6697 by default) or irc://HOST[:PORT]\n"
     "(plain, port 6667 by default; the access token then crosses the network in the\n"
     "clear) (default: ircs://irc.chat.twitch.tv:6697)"},
    {Kind::CaFile, "ca-file", "LUMACAST_CA_FILE", "FILE",
     "trusted root certificates (PEM) instead of the system's store"},
    {Kind::Channel, "channel", "LUMACAST_CHANNEL", "NAME",
     "the channel to watch in this run instead of the stored one (without either: the\n"
     "signed-in account's own); nothing is stored until Refresh is pressed"},
    // No environment variables: one left set in a shell would overwrite its file at every run.
    {Kind::ExportFollowers, "export-followers", "", "FILE",
     "write the follower list (login, id, follow date, comment) to FILE as CSV; with\n"
     "--headless after the sync, else the stored list, without any request, and exit"},
    {Kind::ExportChanges, "export-changes", "", "FILE",
     "write the change log to FILE as CSV; with --headless after the sync, else the\n"
     "stored log, without any request, and exit"},
    {Kind::Headless, "headless", "LUMACAST_HEADLESS", "",
     "no window: print what the window would show to stdout, errors to stderr"},
    {Kind::Watch, "watch", "LUMACAST_WATCH", "",
     "with --headless: keep running after the start-up sequence: follows as they\n"
     "happen, background syncs ([SYNC] MINUTES= in the settings; SIGUSR1 asks for one\n"
     "at once) and a poll every 35 s, each change printed as one line as it is logged,\n"
     "with its time (ISO 8601) in front; SIGTERM or SIGINT ends it (exit status 0)"},
    {Kind::EventSubUrl, "eventsub-url", "LUMACAST_EVENTSUB_URL", "URL",
     "live follow events, wss://HOST[:PORT][/PATH] (TLS) or ws://... (plain)\n"
     "(default: wss://eventsub.wss.twitch.tv/ws)"},
    {Kind::IdHost, "id-host", "LUMACAST_ID_HOST", "HOST[:PORT]",
     "host of the sign-in service (default: id.twitch.tv)"},
    {Kind::Login, "login", "", "",
     "sign in without a window: print a link and a code, wait until the sign-in is\n"
     "approved in a browser, keep it, and exit"},
    {Kind::Logout, "logout", "", "", "revoke the kept sign-in, forget it, and exit"},
    {Kind::Help, "help", "", "", "show this text and exit"},
    {Kind::Version, "version", "", "", "show the program's version and exit"},
};

// Exact, case-sensitive match without abbreviations: "head" does not find "headless". Null means
// an unknown option.
const OptionInfo* find_option(std::string_view name) {
    for (const auto& o : kOptions)
        if (o.name == name)
            return &o;
    return nullptr;
}

bool valid_host_port(std::string_view text) {
    return parse_host_port(text).has_value();
}

// The parsed parts are dropped; the call serves as a syntax check, so the option stays text. An
// exception of another type than invalid_argument passes through to the caller.
bool valid_chat_server(std::string_view url) {
    try {
        parse_chat_server(url);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

// Switch values of the environment: 1/0, true/false, yes/no, on/off in any letter case.
std::optional<bool> parse_switch(std::string_view text) {
    std::string lower;
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char.
    for (char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "on")
        return true;
    if (lower == "0" || lower == "false" || lower == "no" || lower == "off")
        return false;
    // Unrecognised text is kept apart from "off", so that apply can refuse LUMACAST_WATCH=maybe
    // instead of reading it as false.
    return std::nullopt;
}

// Later code appends file names directly, so the slash must be there: "/srv/x" and "/srv/x/" both
// give "/srv/x/". An empty string becomes "/", the root, which is why callers test for empty
// first.
std::string with_separator(std::string dir) {
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// Applies one value; an error text when it is refused.
std::optional<std::string> apply(Options& o, const OptionInfo& info, const std::string& value,
                                 std::string_view where) {
    // `where` names the source, a variable or an option, so the user knows which one to correct:
    // "--api: expected helix or v5: 'v6'".
    const auto refuse = [&](std::string_view what) {
        return std::string(where) + ": " + std::string(what) + ": '" + value + "'";
    };
    switch (info.kind) {
    case Kind::DataDir:
        if (value.empty())
            return refuse("the data folder is empty");
        // Resolved against the current folder at this moment: "data" given in /home/u becomes
        // "/home/u/data/", and a later change of working folder does not move it.
        o.data_dir = with_separator(std::filesystem::absolute(value).string());
        o.data_dir_is_default = false;
        break;
    case Kind::Api:
        // Stored before it is checked; a refused value leaves the field empty, but parse_options
        // then returns a fresh result from fail and these options are dropped.
        o.api = parse_api_kind(value);
        if (!o.api)
            return refuse("expected helix or v5");
        break;
    case Kind::ApiHost:
        if (!valid_host_port(value))
            return refuse("expected HOST[:PORT]");
        o.api_host = value;
        break;
    case Kind::ChatterHost:
        if (!valid_host_port(value))
            return refuse("expected HOST[:PORT]");
        o.chatter_host = value;
        break;
    case Kind::ChatServer:
        if (!valid_chat_server(value))
            return refuse("expected ircs://HOST[:PORT] or irc://HOST[:PORT]");
        o.chat_server = value;
        break;
    case Kind::CaFile:
        if (value.empty())
            return refuse("the file name is empty");
        o.ca_file = value;
        break;
    case Kind::Channel:
        // Taken unchecked. "--channel=" therefore gives a set optional holding an empty string,
        // which differs from no option at all.
        o.channel = value;
        break;
    case Kind::ExportFollowers:
    case Kind::ExportChanges:
        if (value.empty())
            return refuse("the file name is empty");
        (info.kind == Kind::ExportFollowers ? o.export_followers : o.export_changes) = value;
        break;
    case Kind::Headless: {
        // The command line passes "1" here; the other spellings come from the environment, where
        // LUMACAST_HEADLESS=off is a valid way to say no.
        const auto on = parse_switch(value);
        if (!on)
            return refuse("expected 1 or 0");
        o.headless = *on;
        break;
    }
    case Kind::Watch: {
        const auto on = parse_switch(value);
        if (!on)
            return refuse("expected 1 or 0");
        o.watch = *on;
        break;
    }
    case Kind::EventSubUrl:
        if (!live::parse_live_url(value))
            return refuse("expected wss://HOST[:PORT][/PATH] or ws://HOST[:PORT][/PATH]");
        o.eventsub_url = value;
        break;
    case Kind::IdHost:
        if (!valid_host_port(value))
            return refuse("expected HOST[:PORT]");
        o.id_host = value;
        break;
    // The value is ignored: this switch has no environment variable, so reaching this case already
    // means it was given.
    case Kind::Login:
        o.login = true;
        break;
    case Kind::Logout:
        o.logout = true;
        break;
    // parse_options answers or refuses these two before it calls apply; the cases keep the switch
    // complete.
    case Kind::Help:
    case Kind::Version:
        break;
    }
    return std::nullopt;
}

// Tries the sources in order and takes the first usable one. With HOME=/home/u and no absolute
// XDG_DATA_HOME, an installed build gets "/home/u/.local/share/lumacast/". When nothing fits it
// returns an empty string and fills `error`, leaving the caller to decide whether that matters.
std::string default_data_dir(const EnvLookup& env, const DataDirDefaults& defaults,
                             std::string& error) {
    // Returned as it stands, so executable_dir must already end in '/', as folder_of makes it.
    if (!defaults.installed_layout)
        return defaults.executable_dir;
    // XDG: a relative XDG_DATA_HOME is to be ignored.
    if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        return with_separator(*xdg) + "lumacast/";
    if (auto home = env("HOME"); home && !home->empty())
        return with_separator(*home) + ".local/share/lumacast/";
    error = "cannot find the data folder: neither XDG_DATA_HOME nor HOME is set "
            "(use --data-dir DIR)";
    return {};
}

// Starts from a new ParsedOptions, so nothing of the half-read options reaches the caller. The
// status is the value of kExitUsage.
ParsedOptions fail(std::string message) {
    ParsedOptions r;
    r.exit_status = 2;
    r.message = "lumacast: " + std::move(message) + "\nTry 'lumacast --help'.\n";
    return r;
}

} // namespace

std::string version_text() {
    // The pieces are joined as adjacent literals, so LUMACAST_VERSION must be defined as a string
    // literal.
    return "lumacast " LUMACAST_VERSION "\n";
}

std::string help_text() {
    std::string text = "Usage: lumacast [OPTION]...\n"
                       "Watches a Twitch channel: followers and their changes, chatters, chat.\n\n"
                       "Options (each also as the environment variable shown; the command "
                       "line wins):\n";
    for (const auto& o : kOptions) {
        text.append("  --").append(o.name);
        if (!o.argument.empty())
            text.append(" ").append(o.argument);
        text += '\n';
        std::string help(o.help);
        // The table's text for this option stops after "(default: "; this supplies the rest and
        // the closing bracket, so the two must be edited together.
        if (o.kind == Kind::DataDir)
            help += "the executable's folder; an installed build uses "
                    "$XDG_DATA_HOME/lumacast,\n~/.local/share/lumacast without "
                    "XDG_DATA_HOME, and creates it)";
        if (!o.env.empty()) {
            help.append("\nenvironment: ").append(o.env).append("=");
            // Shows what to assign: "LUMACAST_API=helix|v5" for an option with a value,
            // "LUMACAST_WATCH=1" for a switch.
            help.append(o.argument.empty() ? std::string_view("1") : o.argument);
        }
        std::size_t start = 0;
        while (start <= help.size()) {
            const auto end = help.find('\n', start);
            // On the last line `end` is npos and the count is huge; substr cuts it to what is
            // left. For a middle line the count leaves out the line feed, which is added again
            // below.
            text.append("      ").append(std::string_view(help).substr(start, end - start));
            text += '\n';
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    text += "\nExit status:\n"
            "  0  normal end\n"
            "  1  no account has the channel's name\n"
            "  2  a wrong command line or data folder\n"
            "  3  an error stopped the run (network, TLS, files: the message says which), or\n"
            "     (headless) the follower list and its changes could not be stored, or an\n"
            "     export could not be read or written\n"
            "  4  (headless) the follower list could not be downloaded after three attempts\n"
            "  5  a sign-in failed (denied, expired)\n"
            "  6  another running copy of Lumacast uses the data folder\n"
            "  130  a sign-in was cancelled\n";
    return text;
}

ParsedOptions parse_options(const std::vector<std::string>& args, const EnvLookup& env,
                            const DataDirDefaults& defaults) {
    ParsedOptions result;
    Options& o = result.options;

    // Looked for before anything else, so help and version still work beside a wrong argument, a
    // bad variable or a missing HOME. The first of the two decides when both are given.
    for (const auto& arg : args)
        if (arg == "--help" || arg == "--version") {
            result.exit_status = 0;
            result.message = arg == "--help" ? help_text() : version_text();
            return result;
        }

    std::string error;
    // A failure is not reported yet, because LUMACAST_DATA_DIR or --data-dir may still name a
    // folder; the text waits in `error` for the check after both passes.
    o.data_dir = default_data_dir(env, defaults, error);

    // The environment first, then the command line over it.
    for (const auto& info : kOptions) {
        if (info.env.empty())
            continue;
        // An empty variable counts as unset whatever lookup was passed in, so it cannot blank a
        // default. A refused one ends parsing even if an argument would have replaced it.
        if (auto value = env(info.env); value && !value->empty())
            if (auto refused = apply(o, info, *value, info.env))
                return fail(*refused);
    }

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The length test also turns away a bare "--", which would leave an empty name.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            return fail("unknown argument '" + arg + "'");
        const auto eq = arg.find('=');
        // For "--api=v5" the '=' is at 5, so 3 characters from position 2 give "api". Without '='
        // the count is npos and the name runs to the end.
        const std::string name = arg.substr(2, eq == std::string::npos ? eq : eq - 2);
        const OptionInfo* info = find_option(name);
        if (!info)
            return fail("unknown option '--" + name + "'");
        // The plain forms were answered at the top, so what arrives here has an '=', as in
        // "--help=x".
        if (info->kind == Kind::Help || info->kind == Kind::Version)
            return fail("option '--" + name + "' takes no value");
        std::string value;
        if (info->argument.empty()) {
            if (eq != std::string::npos)
                return fail("option '--" + name + "' takes no value");
            value = "1";
        } else if (eq != std::string::npos) {
            // Split at the first '=' alone, so a value may contain more of them; nothing after it
            // gives an empty value, which apply accepts or refuses by option.
            value = arg.substr(eq + 1);
        } else {
            if (i + 1 >= args.size())
                return fail("option '--" + name + "' needs a value " + std::string(info->argument));
            // The next argument is taken as it is, even if it starts with "--"; advancing `i`
            // keeps the loop from reading it again as an option.
            value = args[++i];
        }
        if (auto refused = apply(o, *info, value, "--" + name))
            return fail(*refused);
    }

    // apply refuses an empty folder, so an empty one here means that the default failed and
    // nothing replaced it.
    if (o.data_dir.empty())
        return fail(error);
    // The combinations are checked after both passes, so the order of arguments does not matter
    // and variables count too: LUMACAST_WATCH=1 without headless is refused below.
    if (o.login && o.logout)
        return fail("--login and --logout exclude each other");
    if (o.exports() && (o.login || o.logout))
        return fail("--export-followers and --export-changes do not go with --login or --logout");
    // Two empty names are the normal case of no export, hence the first test.
    if (!o.export_followers.empty() && o.export_followers == o.export_changes)
        return fail("--export-followers and --export-changes name the same file");
    if (o.watch && !o.headless)
        return fail("--watch goes with --headless (the window watches anyway)");
    return result;
}

std::optional<std::string> process_env(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise. The result is copied
    // because the environment's own storage can change later.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

Status prepare_data_dir(const Options& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(options.data_dir, ec))
        return {};
    if (fs::exists(fs::symlink_status(options.data_dir, ec)) ||
        fs::exists(fs::status(options.data_dir, ec))) {
        return Status::failed("the data folder " + options.data_dir + " is no folder");
    }
    // Created one level at a time, each owner-only, as mkdir -p -m 700 would not do for
    // the levels above.
    fs::path path = fs::path(options.data_dir).lexically_normal();
    // "/a/b/" has an empty last part. Without this step the walk below would list both "/a/b/" and
    // "/a/b", the same folder twice.
    if (!path.has_filename())
        path = path.parent_path();
    std::vector<fs::path> missing;
    // Collects from the deepest level upwards: if only /a exists, "/a/b/c" gives /a/b/c, then
    // /a/b.
    for (fs::path p = path; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // The root is its own parent, so the walk would not end if even the root could not be
        // found.
        if (p == p.parent_path())
            break;
    }
    // Backwards, so that a parent exists before its child is created.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // A false result without an error means that the folder is already there, perhaps made by
        // another process since the walk, and is no failure.
        if (!fs::create_directory(*it, ec) && ec) {
            return Status::failed("cannot create the data folder " + options.data_dir + ": " +
                                  ec.message());
        }
        // Sets exactly owner read, write and search, whatever the umask left. Folders that the
        // walk found existing are not in the list and keep their mode.
        fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    // The outcome is judged by the path itself, since the loop may have had nothing to create.
    if (!fs::is_directory(options.data_dir, ec)) {
        return Status::failed("cannot create the data folder " + options.data_dir);
    }
    return {};
}

DataDirLock claim_data_dir(const Options& options, bool& in_use, std::string& error) {
    const DataDir dir(options.data_dir);
    DataDirLock lock = DataDirLock::take(dir, in_use, error);
    // Removal waits for the lock: without it, a temporary file could belong to another copy that
    // is just writing it.
    if (lock.held())
        remove_leftover_temporaries(dir);
    return lock;
}

std::string executable_path() {
    std::error_code ec;
    // Linux gives the running program's file as this link, which does not depend on argv[0] or the
    // working folder.
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw std::runtime_error("Cannot find the program's own file: " + ec.message());
    return path.string();
}

// Keeps the slash: "/usr/bin/lumacast" gives "/usr/bin/", and a bare "lumacast" gives "./". The
// result is not empty for any input, which default_data_dir builds on.
std::string folder_of(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return "./";
    return std::string(path.substr(0, slash + 1));
}

// The caller must look at exit_status first: when it is set, the run is over and the options may
// be defaults.
ProgramStart start_program(int argc, const char* const* argv, bool installed_layout,
                           std::ostream& out, std::ostream& err) {
    std::signal(SIGPIPE, SIG_IGN); // a closed socket is an error value, not a signal
    ProgramStart start;
    try {
        start.executable = executable_path();
    } catch (const std::exception& e) {
        err << "lumacast: " << e.what() << '\n';
        start.exit_status = kExitFailed;
        return start;
    }
    // argv + 1 skips the program's name, so argc must be at least 1.
    ParsedOptions parsed =
        parse_options(std::vector<std::string>(argv + 1, argv + argc), process_env,
                      {folder_of(start.executable), installed_layout});
    // Requested text goes to `out` so that it can be piped, a complaint to `err`. Both already end
    // in a line feed.
    if (parsed.exit_status) {
        (*parsed.exit_status == kExitOk ? out : err) << parsed.message;
        start.exit_status = parsed.exit_status;
        return start;
    }
    start.options = std::move(parsed.options);
    // Runs after the move, so on failure the caller gets the parsed options together with the exit
    // status.
    if (const Status ready = prepare_data_dir(start.options); !ready) {
        err << "lumacast: " << ready.error() << '\n';
        start.exit_status = kExitUsage;
    }
    return start;
}

} // namespace lc
