// The follower list and the change log as CSV files (RFC 4180: fields with a comma, a quote
// or a line break in quotes, quotes doubled, lines ended by CR LF; UTF-8; a header line),
// for spreadsheets and scripts.
#pragma once

#include "followers/follower_list.h"
#include "followers/lost_dates.h"
#include "info/insight/account_dates.h"

#include <span>
#include <string>
#include <string_view>

namespace lc {

// One field as RFC 4180 writes it, appended to `out`.
void append_csv_field(std::string& out, std::string_view field);

// "login,id,followed_at,comment,account_created_at" and one line per follower in list order;
// the follow date and the account's creation in RFC 3339 UTC ("2022-05-24T22:22:08Z"), each
// empty where not known (account dates are asked for new followers only).
std::string followers_csv(const foll_list& list, const AccountDates& accounts = {});

// "date,change,login,id,new_login,line,iso_date,followed_at" and one line per line of the
// log: change is "lost", "renamed", "new" or "other" (a line the program did not write: only
// `line` is filled); `line` is the log's line as it stands; `iso_date` the day of `date` as
// "2027-03-07", empty where the date is not one the program wrote; `followed_at` for a lost
// follower when it had followed (RFC 3339 UTC), where `lost` (the lost-follower file) knows.
std::string changes_csv(std::string_view log, std::span<const LostRecord> lost = {});

struct ExportResult {
    bool ok = false;
    std::string error; // names the file and why, when not ok
    explicit operator bool() const { return ok; }
};

// Writes `content` to `path` whole or not at all (a temporary file beside it, flushed, then
// renamed over it), so that a cut run never leaves half a list where a full one was.
[[nodiscard]] ExportResult write_export_file(const std::string& path, std::string_view content);

} // namespace lc
