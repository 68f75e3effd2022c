#include "app/export_run.h"

#include "app/main/main_state.h"
#include "app/settings.h"
#include "followers/change_log.h"
#include "followers/follower_file.h"
#include "followers/lost_dates.h"
#include "info/csv_export.h"
#include "info/follower_table.h"
#include "platform/file.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace lc {

namespace {

bool write_one(const std::string& path, const std::string& content, const std::string& what,
               std::ostream& out, std::ostream& err) {
    const ExportResult result = write_export_file(path, content);
    if (!result) {
        err << "lumacast: " << result.error << '\n';
        return false;
    }
    out << "Exported " << what << " to " << path << '\n';
    return true;
}

// The whole change log held in `log`; false with the reason on `err`.
bool read_log(File& log, std::string& content, std::ostream& err) {
    if (!log.is_open()) {
        err << "lumacast: change log not exported: "
            << (log.open_error().empty() ? "no change log is open"
                                         : log.path() + ": " + log.open_error())
            << '\n';
        return false;
    }
    if (const Status read = log.read_all(content); !read) {
        err << "lumacast: change log not exported: " << read.error() << '\n';
        return false;
    }
    return true;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The channel's stored change log, whole; false with the reason on `err`.
bool read_stored_log(const DataDir& dir, const std::string& channel, std::string& content,
                     std::ostream& err) {
    const std::string path = changes_file_path(dir, channel);
    if (!exists(path)) {
        err << "lumacast: change log not exported: no change log of \"" << channel
            << "\" is stored (" << path << ")\n";
        return false;
    }
    File log = File::open_unshared(path, File::Mode::OpenExisting);
    return read_log(log, content, err);
}

// The follow dates of the channel's lost followers, for the change log's CSV; none when the
// file cannot be read (the column is then empty, the export still made).
std::vector<LostRecord> lost_dates(const DataDir& dir, const std::string& channel) {
    std::vector<LostRecord> records;
    if (const Status loaded = load_lost_records(dir, channel, records); !loaded)
        records.clear();
    return records;
}

std::string followers_text(const foll_list& list) {
    return grouped_number(list.count()) + (list.count() == 1 ? " follower" : " followers");
}

} // namespace

bool export_after_sync(const Options& options, MainState& state, std::ostream& out,
                       std::ostream& err) {
    bool ok = true;
    if (!options.export_followers.empty()) {
        if (!state.sync.followers_complete) {
            // Part of a list written as the list would lose followers in every sheet made
            // from it.
            err << "lumacast: follower list not exported: its download did not complete\n";
            ok = false;
        } else {
            ok = write_one(options.export_followers,
                           followers_csv(state.sync.current_followers,
                                         state.insight().insight().accounts),
                           followers_text(state.sync.current_followers), out, err) &&
                 ok;
        }
    }
    if (!options.export_changes.empty()) {
        // A run that compared holds the log open; one whose download failed never opened
        // it, and the stored log is the one to export.
        std::string log;
        const bool read =
            state.sync.changes_file.is_open()
                ? read_log(state.sync.changes_file, log, err)
                : read_stored_log(state.data_dir(), state.sync.channel_name, log, err);
        ok = read &&
             write_one(options.export_changes,
                       changes_csv(log, lost_dates(state.data_dir(), state.sync.channel_name)),
                       "the change log", out, err) &&
             ok;
    }
    return ok;
}

int run_export_stored(const Options& options, std::ostream& out, std::ostream& err) {
    try {
        const DataDir dir(options.data_dir);
        const std::string channel =
            options.channel ? *options.channel
                            : IniFile(dir.file("Lumacast.INI")).ReadString("CHANNEL", "NAME", "");
        if (channel.empty()) {
            // Without a request the signed-in account's login is not known here.
            err << "lumacast: nothing exported: no channel is stored; name it with --channel "
                   "NAME\n";
            return kExitFailed;
        }
        bool ok = true;
        if (!options.export_followers.empty()) {
            const std::string path = foll_file_path(dir, channel);
            foll_list list;
            Status loaded;
            if (!exists(path)) {
                // foll_load would create it: an export changes nothing in the data folder.
                err << "lumacast: follower list not exported: no list of \"" << channel
                    << "\" is stored (" << path << ")\n";
                ok = false;
            } else if (loaded = foll_load(list, dir, channel); !loaded) {
                err << "lumacast: follower list not exported: " << loaded.error() << '\n';
                ok = false;
            } else {
                ok = write_one(options.export_followers, followers_csv(list), followers_text(list),
                               out, err);
            }
        }
        if (!options.export_changes.empty()) {
            std::string content;
            ok = read_stored_log(dir, channel, content, err) &&
                 write_one(options.export_changes, changes_csv(content, lost_dates(dir, channel)),
                           "the change log", out, err) &&
                 ok;
        }
        return ok ? kExitOk : kExitFailed;
    } catch (const std::exception& e) {
        // A channel name that is no login, a path over the limit.
        err << "lumacast: " << e.what() << '\n';
        return kExitFailed;
    }
}

} // namespace lc
