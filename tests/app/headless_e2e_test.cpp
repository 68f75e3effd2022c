// The start-up sequence and one poll without a window, against the simulated service.
#include "app/export_run.h"
#include "base/time_text.h"
#include "headless_run.h"
#include "platform/http.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace lc {
namespace {

using test::Outcome;
using test::SimProcess;
using test::TempDir;

struct HeadlessFixture : ::testing::Test {
    TempDir data;
    TempDir certs;

    Outcome run(const SimProcess& sim, const std::string& channel = "vardo") {
        return test::run_program(test::sim_options(sim, data, channel), test::sim_config());
    }
};

TEST_F(HeadlessFixture, SyncsPollsAndLogsChangesBetweenGenerations) {
    {
        SimProcess first({"--seed", "7", "--followers", "250", "--generation", "1"},
                         certs.path().string());
        const Outcome r = run(first);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        // The world has moved on from its 250 followers of generation 0 by one generation;
        // the whole list arrives in three pages.
        const auto label = r.out.find("Follower: ");
        ASSERT_NE(label, std::string::npos) << r.out;
        const int total = std::stoi(r.out.substr(label + 10));
        EXPECT_GT(total, 200);
        EXPECT_LE(total, 300);
        EXPECT_NE(r.out.find("Loading Followers......\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::to_string(total) + " Follower loaded. Double 0"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Status: OK"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Moderators: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nViewer: "), std::string::npos) << r.out;
        EXPECT_EQ(data.read("vardochanges.txt"), ""); // the first run has nothing to compare
        const std::string list = data.read("vardofollower.txt");
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), total);
    }
    SimProcess second({"--seed", "7", "--followers", "250", "--generation", "2"},
                      certs.path().string());
    const Outcome r = run(second);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string log = data.read("vardochanges.txt");
    ASSERT_FALSE(log.empty());
    // Every line is dated "Weekday dd.mm.yyyy: " and is one of the three kinds; lost and
    // renamed lines come before the new ones.
    bool seen_new = false;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        const auto colon = l.find(": ");
        ASSERT_NE(colon, std::string::npos) << l;
        const std::string date = l.substr(0, colon);
        const std::string what = l.substr(colon + 2);
        ASSERT_GT(date.size(), 11u) << l;
        EXPECT_EQ(date.substr(date.size() - 11, 1), " ") << l;
        EXPECT_EQ(date[date.size() - 8], '.') << l;
        EXPECT_EQ(date[date.size() - 5], '.') << l;
        const bool known =
            what.rfind("Follower lost ", 0) == 0 || what.rfind("New Follower ", 0) == 0 ||
            (what.rfind("Follower ", 0) == 0 && what.find(" renamed to ") != std::string::npos);
        EXPECT_TRUE(known) << l;
        const bool is_new = l.find("New Follower") != std::string::npos;
        EXPECT_FALSE(seen_new && !is_new) << "lost or renamed after a new line: " << l;
        seen_new = seen_new || is_new;
    }
}

TEST_F(HeadlessFixture, ExportsAfterTheSyncWhatItStored) {
    TempDir out;
    Options options;
    const auto run_exporting = [&](const SimProcess& sim) {
        options = test::sim_options(sim, data);
        options.export_followers = out.file("f.csv");
        options.export_changes = out.file("c.csv");
        return test::run_program(options, test::sim_config());
    };
    {
        SimProcess first({"--seed", "7", "--followers", "120", "--generation", "1"},
                         certs.path().string());
        const Outcome r = run_exporting(first);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        EXPECT_NE(r.out.find("\nExported "), std::string::npos) << r.out;
        const std::string list = data.read("vardofollower.txt");
        const std::string csv = out.read("f.csv");
        EXPECT_EQ(csv.rfind("login,id,followed_at,comment,account_created_at\r\n", 0), 0u);
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'),
                  std::count(list.begin(), list.end(), '\n') + 1);
        EXPECT_EQ(out.read("c.csv"),
                  "date,change,login,id,new_login,line,iso_date,followed_at\r\n");
    }
    SimProcess second({"--seed", "7", "--followers", "120", "--generation", "2"},
                      certs.path().string());
    const Outcome r = run_exporting(second);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string log = data.read("vardochanges.txt");
    const std::string csv = out.read("c.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'),
              std::count(log.begin(), log.end(), '\n') + 1);
    EXPECT_EQ(csv.find(",other,"), std::string::npos) << csv; // every line is one of the kinds

    // Without --headless: the stored files, no request.
    options.headless = false;
    std::ostringstream said;
    std::ostringstream errors;
    out.write("f.csv", "");
    ASSERT_EQ(run_export_stored(options, said, errors), kExitOk) << errors.str();
    const std::string stored = out.read("f.csv");
    const std::string list = data.read("vardofollower.txt");
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'),
              std::count(list.begin(), list.end(), '\n') + 1);
}

std::string post(const SimProcess& sim, const std::string& path) {
    CurlHttpClient http({"simclient", "simtoken"}, sim.client_options());
    HttpRequest request;
    request.method = "POST";
    request.url = sim.url(path);
    return http.send(request).body;
}

// The lines of `out` that start with `head`.
std::vector<std::string> lines_starting(const std::string& out, const std::string& head) {
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(head, 0) == 0)
            found.push_back(line);
    return found;
}

// login -> the CSV's followed_at and account_created_at (the first and last date columns).
std::map<std::string, std::pair<std::string, std::string>> csv_dates(const std::string& csv) {
    std::map<std::string, std::pair<std::string, std::string>> dates;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (line.back() == ',')
            fields.emplace_back();
        if (fields.size() == 5)
            dates[fields[0]] = {fields[2], fields[4]};
    }
    return dates;
}

// Follow-bot waves against the simulator on today's API: a sync after a wave of 40 follows in
// two minutes, 36 from accounts a day old, says one line naming those 36; a sync with four
// ordinary new followers says none; the CSV carries the accounts' dates, and the change log's
// CSV the follow date of a follower who left.
TEST_F(HeadlessFixture, AWaveSinceTheLastSyncIsSaidAndAnOrdinaryDayIsNot) {
    TempDir out;
    SimProcess sim({"--seed", "11", "--followers", "60", "--generation", "0"},
                   certs.path().string());
    Options options = test::sim_options(sim, data, "vardo", ApiKind::Helix);
    const auto sync = [&] {
        const Outcome r = test::run_program(options, test::sim_config());
        EXPECT_EQ(r.status, kExitOk) << r.err;
        return r;
    };
    EXPECT_TRUE(lines_starting(sync().out, "Follow wave:").empty()); // nothing to compare

    for (int i = 0; i < 4; ++i)
        ASSERT_NE(post(sim, "/sim/follow").find("user_login"), std::string::npos);
    const Outcome ordinary = sync();
    EXPECT_EQ(test::occurrences(data.read("vardochanges.txt"), "New Follower "), 4u);
    EXPECT_EQ(ordinary.out.find("Follow wave"), std::string::npos) << ordinary.out;

    const std::string wave = post(sim, "/sim/wave?count=40&young=36&minutes=2&live=0");
    std::set<std::string> wave_logins;
    const std::regex quoted("\"([a-z]+_[0-9]+)\"");
    for (auto m = std::sregex_iterator(wave.begin(), wave.end(), quoted);
         m != std::sregex_iterator(); ++m)
        wave_logins.insert((*m)[1]);
    ASSERT_EQ(wave_logins.size(), 40u) << wave;
    // One follower of the first sync leaves too: the change log's CSV gets its follow date.
    ASSERT_FALSE(post(sim, "/sim/unfollow").empty());
    options.export_followers = out.file("f.csv");
    options.export_changes = out.file("c.csv");
    const Outcome r = sync();

    const std::vector<std::string> said = lines_starting(r.out, "Follow wave: ");
    ASSERT_EQ(said.size(), 1u) << r.out;
    const std::string& line = said.front();
    EXPECT_EQ(line.rfind("Follow wave: 40 follows in ", 0), 0u) << line;
    const std::string young_head = ", 36 from accounts younger than 7 days: ";
    const auto young_at = line.find(young_head);
    ASSERT_NE(young_at, std::string::npos) << line;
    std::set<std::string> named;
    std::istringstream names(line.substr(young_at + young_head.size()));
    for (std::string name; std::getline(names, name, ',');)
        named.insert(name.substr(name.find_first_not_of(' ')));
    ASSERT_EQ(named.size(), 36u) << line;

    // The export knows each wave account's creation date: a day before the follow for the 36
    // named, years for the other four; the ordinary followers of before were not asked about.
    const auto dates = csv_dates(out.read("f.csv"));
    std::size_t young = 0;
    for (const std::string& login : wave_logins) {
        SCOPED_TRACE(login);
        const auto at = dates.find(login);
        ASSERT_NE(at, dates.end());
        const auto followed = parse_rfc3339_utc(at->second.first);
        const auto created = parse_rfc3339_utc(at->second.second);
        ASSERT_TRUE(followed && created) << at->second.first << " " << at->second.second;
        const bool day_old = *followed - *created < 2 * 86400;
        EXPECT_EQ(day_old, named.contains(login));
        young += day_old ? 1 : 0;
    }
    EXPECT_EQ(young, 36u);
    std::size_t dated = 0;
    for (const auto& [login, d] : dates)
        dated += d.second.empty() ? 0 : 1;
    EXPECT_EQ(dated, 40u);

    const std::string changes = out.read("c.csv");
    std::istringstream rows(changes);
    std::size_t lost_with_date = 0;
    for (std::string row; std::getline(rows, row);)
        if (row.find(",lost,") != std::string::npos) {
            if (row.back() == '\r')
                row.pop_back();
            EXPECT_TRUE(parse_rfc3339_utc(row.substr(row.rfind(',') + 1))) << row;
            ++lost_with_date;
        }
    EXPECT_EQ(lost_with_date, 1u) << changes;
}

TEST_F(HeadlessFixture, UnknownChannelEndsWithStatusOne) {
    SimProcess s({"--seed", "1"}, certs.path().string());
    const Outcome r = run(s, "nobody_here");
    EXPECT_EQ(r.status, kExitNoChannel);
    EXPECT_NE(r.err.find("nobody_here"), std::string::npos) << r.err;
    EXPECT_FALSE(data.exists("nobody_herefollower.txt"));
}

TEST_F(HeadlessFixture, FailedDownloadsKeepTheSavedListAndTheLog) {
    data.write("vardofollower.txt", "anna,1,my note,\n");
    data.write("vardochanges.txt", "earlier\n");
    SimProcess s({"--seed", "1", "--fault-status", "/kraken/channels=503"}, certs.path().string());
    const Outcome r = run(s);
    EXPECT_EQ(r.status, kExitDownloadFailed);
    // Three attempts, each shown; nothing compared, nothing saved.
    EXPECT_EQ(test::occurrences(r.err, "503"), 3u) << r.err;
    EXPECT_EQ(data.read("vardofollower.txt"), "anna,1,my note,\n");
    EXPECT_EQ(data.read("vardochanges.txt"), "earlier\n");

    // Exports asked for: the stored log goes out, the list of a failed download does not.
    TempDir out;
    Options options = test::sim_options(s, data);
    options.export_followers = out.file("f.csv");
    options.export_changes = out.file("c.csv");
    const Outcome e = test::run_program(options, test::sim_config());
    EXPECT_EQ(e.status, kExitDownloadFailed);
    EXPECT_NE(e.err.find("follower list not exported"), std::string::npos) << e.err;
    EXPECT_FALSE(out.exists("f.csv"));
    EXPECT_EQ(
        out.read("c.csv"),
        "date,change,login,id,new_login,line,iso_date,followed_at\r\n,other,,,,earlier,,\r\n");
}

// A file the run cannot read or write keeps both files as they were, so the next run finds
// the same changes; a cron job sees status 3 and the reason on stderr, and the poll's "OK"
// does not hide it from the status line.
TEST_F(HeadlessFixture, AListOrLogThatCannotBeStoredEndsWithStatusThree) {
    struct Case {
        const char* file;
        bool folder; // a folder stands in the file's place; else another running copy holds it
        const char* says;
        const char* why;
    };
    const Case cases[] = {
        {"vardofollower.txt", false, "the follower file could not be read", "another running copy"},
        {"vardochanges.txt", false, "Changes not logged", "another running copy"},
        {"vardochanges.txt", true, "Changes not logged", "Is a directory"},
    };
    SimProcess s({"--seed", "1", "--followers", "30"}, certs.path().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.folder ? " as a folder" : " held"));
        std::filesystem::remove_all(data.file(c.file));
        data.write("vardofollower.txt", "anna,1,my note,\n");
        File other;
        if (c.folder) {
            std::filesystem::create_directory(data.file(c.file));
        } else {
            data.write(c.file == std::string("vardochanges.txt") ? c.file : "vardochanges.txt",
                       "earlier\n");
            other = File::open_unshared(data.file(c.file), File::Mode::OpenExisting);
            ASSERT_TRUE(other.is_open());
        }
        const Outcome r = run(s);
        EXPECT_EQ(r.status, kExitFailed) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Status: OK"), std::string::npos) << r.out;
        // Said once the sync failed, and again in place of the poll's "OK".
        const std::string said = r.err.substr(r.err.rfind("lumacast: ") + 10, 40);
        EXPECT_EQ(test::occurrences(r.out, "Status: " + said), 2u) << r.out;
        EXPECT_EQ(data.read("vardofollower.txt"), "anna,1,my note,\n");
        if (!c.folder) {
            EXPECT_EQ(data.read("vardochanges.txt"), "earlier\n");
        }
    }
    std::filesystem::remove_all(data.file("vardochanges.txt"));
}

TEST_F(HeadlessFixture, ASecondCopyOnTheDataFolderChangesNothing) {
    data.write("vardofollower.txt", "anna,1,my note,\n");
    bool in_use = false;
    std::string error;
    const DataDirLock first = DataDirLock::take(DataDir(data.dir()), in_use, error);
    ASSERT_TRUE(first.held()) << error;
    SimProcess s({"--seed", "1", "--followers", "30"}, certs.path().string());
    const Outcome r = run(s);
    EXPECT_EQ(r.status, kExitDataDirInUse);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("process " + std::to_string(::getpid())), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(data.path()))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"lumacast.lock", "vardofollower.txt"}));
    EXPECT_EQ(data.read("vardofollower.txt"), "anna,1,my note,\n");
}

// "--channel VARDO" is the channel of "vardo": its comments and history, not new files. The
// start also clears what killed runs left beside the files.
TEST_F(HeadlessFixture, TheChannelInAnyCaseUsesItsFilesAndLeftoversGo) {
    SimProcess s({"--seed", "5", "--followers", "40", "--generation", "1"}, certs.path().string());
    ASSERT_EQ(run(s).status, kExitOk);
    std::string list = data.read("vardofollower.txt");
    const auto first_comma = list.find(',');
    const auto second_comma = list.find(',', first_comma + 1);
    list.insert(second_comma + 1, "my note");
    data.write("vardofollower.txt", list);
    data.write("vardofollower.txt.Ab12Cd", "half a list");
    data.write("Lumacast.INI.zz99ZZ", "[SCR");

    const Outcome r = run(s, "VARDO");
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(data.read("vardofollower.txt"), list);
    EXPECT_EQ(data.read("vardochanges.txt"), "");
    for (const auto& e : std::filesystem::directory_iterator(data.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.find("VARDO"), std::string::npos) << name;
        EXPECT_NE(name.size() > 7 ? name[name.size() - 7] : ' ', '.') << name;
    }
}

TEST_F(HeadlessFixture, TotalsAtTheFollowerLimit) {
    struct Case {
        int followers;
        const char* text;
    };
    // The limit itself is downloaded whole; one more is declined and nothing is saved.
    const Case cases[] = {
        {61600, "61600 Follower loaded. Double 0"},
        {61601, "More than 61600 Followers can not be handled. Say thanks to the Twitch API"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.followers);
        SimProcess s(
            {"--seed", "3", "--followers", std::to_string(c.followers), "--generation", "0"},
            certs.path().string());
        const Outcome r = run(s);
        EXPECT_EQ(r.status, kExitOk) << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out.substr(0, 300);
    }
    const std::string list = data.read("vardofollower.txt");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 61600);
}

} // namespace
} // namespace lc
