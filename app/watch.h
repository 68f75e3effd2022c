// `--headless --watch`: after the start-up sequence and its poll the run goes on, for a
// machine that logs followers all day: follows as they happen (the EventSub connection), the
// background syncs ([SYNC] MINUTES=; SIGUSR1 asks for one at once) and the poll timer's ticks
// (a poll every 35 s), each change-log line printed on stdout as it is logged, the overlay
// files kept. SIGTERM or SIGINT ends it between two steps, so every file is whole, with exit
// status 0.
#pragma once

#include "sync/sync_owner.h"

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

namespace lc {

class MainState;
class ProgramStages;

// Runs until SIGTERM or SIGINT, which set `stop` (the flag the state's view and web client
// watch, so a wait or request under way ends within a second). `stages` is the state's.
// Returns the exit status.
int run_watch(MainState& state, ProgramStages& stages, std::ostream& out, std::atomic<bool>& stop);

// The watch's printer: each commit's change-log lines, stamped, as they are logged; those of
// the start-up sequence are held back until its own output is out (release()).
class WatchPrinter final : public SyncObserver {
public:
    explicit WatchPrinter(std::ostream& out);
    void committed(const SyncCommitted& commit) override;
    // Prints what was held back; from now on each commit is printed at once.
    void release();
    // A line of the program's own (a follow-bot wave), printed as a change line is.
    void say(std::string_view line);

private:
    std::ostream& out_;
    std::string held_;
    bool holding_ = true;
};

// `lines` with `stamp` and a blank in front of each line: a log read the next day tells when
// each change came, while the change log's own lines keep their form.
std::string stamp_lines(std::string_view lines, std::string_view stamp);
// Change-log lines as the watch prints them: the local time now in front of each, control
// characters escaped.
std::string watch_lines(std::string_view lines);

} // namespace lc
