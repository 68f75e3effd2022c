// `--export-followers FILE` and `--export-changes FILE`: the follower list and the change
// log as CSV files, after a headless sync or from the stored files alone.
#pragma once

#include "app/options.h"

#include <ostream>
#include <string>

namespace lc {

class File;
class MainState;

// Writes the exports the options ask for from what a headless run holds: the list it
// downloaded and the log it keeps open. The list goes out only when its download was whole.
// Each file written is said on `out`, each failure on `err`; false when any failed.
bool export_after_sync(const Options& options, MainState& state, std::ostream& out,
                       std::ostream& err);

// The exports of the stored follower file and change log of the channel (--channel, else
// the one in the settings), with no request to the service. Takes no lock on the data
// folder (it only reads), but a file that a running copy holds is said, not read. Returns
// the exit status: kExitOk, or kExitFailed when any export failed.
int run_export_stored(const Options& options, std::ostream& out, std::ostream& err);

} // namespace lc
