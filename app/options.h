// The command line and its environment variables. Every option can also be given as
// LUMACAST_<NAME> (LUMACAST_DATA_DIR, LUMACAST_API_HOST, ...); the command line wins.
#pragma once

#include "api/channel_service.h"
#include "base/status.h"
#include "platform/file.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

struct Options {
    std::optional<ApiKind> api; // none: the settings' choice, else helix
    std::string data_dir;       // the folder of every file of the program, with its trailing '/'
    bool data_dir_is_default = true;
    std::string api_host = "api.twitch.tv";
    std::string chatter_host = "tmi.twitch.tv";
    std::string chat_server = "ircs://irc.chat.twitch.tv:6697";
    std::string ca_file;                // empty: the system's trusted roots
    std::optional<std::string> channel; // this run's channel instead of the stored one
    bool headless = false;
    // CSV exports: with `headless` after the sync, else of the stored files alone. Empty: none.
    std::string export_followers;
    std::string export_changes;
    bool exports() const { return !export_followers.empty() || !export_changes.empty(); }
    bool watch = false; // headless: keep running with live follows and polls
    std::string eventsub_url = "wss://eventsub.wss.twitch.tv/ws"; // live follow events
    std::string id_host = "id.twitch.tv";                         // the sign-in service
    bool login = false;  // sign in without a window, then end
    bool logout = false; // revoke and forget the sign-in, then end
};

// Where the default data folder comes from.
struct DataDirDefaults {
    std::string executable_dir;    // with its trailing '/'
    bool installed_layout = false; // $XDG_DATA_HOME/lumacast instead of the executable's folder
};

struct ParsedOptions {
    Options options;
    std::optional<int> exit_status; // set: end now with this status and print `message`
    std::string message;            // the help text (status 0) or what was wrong (status 2)
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads `args` (without the program name) over the environment. Unknown options, missing
// values and malformed hosts or chat server URLs give exit status 2 with a message.
ParsedOptions parse_options(const std::vector<std::string>& args, const EnvLookup& env,
                            const DataDirDefaults& defaults);

std::string help_text();
// "lumacast VERSION" and a line feed: the version the build gives the caption too.
std::string version_text();

// The environment of the process, for parse_options. Empty variables count as unset.
std::optional<std::string> process_env(std::string_view name);

// Exit statuses of the program, as `--help` and the README list them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNoChannel = 1;      // no account has the channel's name
inline constexpr int kExitUsage = 2;          // a wrong command line or data folder
inline constexpr int kExitFailed = 3;         // an error stopped the run (network, TLS, files)
inline constexpr int kExitDownloadFailed = 4; // (headless) the follower list was not downloaded
// 5 is a failed sign-in (auth/login.h), 130 a cancelled one.
inline constexpr int kExitDataDirInUse = 6; // another running copy uses the data folder

// Makes sure the data folder is there: a folder that does not exist yet is created with
// owner-only access (the files hold the user's notes on people), as are missing folders
// above it. Fails with the reason when it cannot be created or the path is no folder.
Status prepare_data_dir(const Options& options);

// Takes the data folder for this run: its lock, then the temporary files that killed runs
// left beside the settings, follower files and change logs are removed. When another
// running copy holds the folder, the lock is not held, `in_use` is true and `error` says
// which copy; a lock that cannot be taken for another reason (a read-only folder) is passed
// over, as such a folder takes no writes from any copy.
DataDirLock claim_data_dir(const Options& options, bool& in_use, std::string& error);

// The full path of the running executable, and its folder with the trailing '/'.
std::string executable_path();
std::string folder_of(std::string_view path);

// What each of the program's executables does first: ignores SIGPIPE, finds its own file,
// reads the command line (`installed_layout` as the build says) and makes sure the data
// folder is there. When
// the process is to end at once (--help, --version, a wrong command line, a data folder that
// cannot be made), `exit_status` is set and the text for the user has been written to `out`
// or `err`.
struct ProgramStart {
    Options options;
    std::string executable;
    std::optional<int> exit_status;
};
ProgramStart start_program(int argc, const char* const* argv, bool installed_layout,
                           std::ostream& out, std::ostream& err);

} // namespace lc
