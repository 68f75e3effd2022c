// The change log as the info window shows and exports it, as a hand edit or a broken disk may
// leave it: every line is taken apart without reading past it, and the CSV made of it reads
// back, field by field, to the very lines of the log.
#include "fuzz_support.h"
#include "info/change_lines.h"
#include "info/csv_export.h"

#include <string>
#include <vector>

namespace {

using namespace lc;

// An RFC 4180 reader: records of fields, lines ended by CR LF.
std::vector<std::vector<std::string>> read_csv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    LC_FUZZ_CHECK(!quoted && field.empty() && record.empty()); // ends with a whole record
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view log = fuzz::as_text(data, size);
    const std::vector<ChangeLine> lines = parse_change_log(log);
    for (const ChangeLine& l : lines) {
        LC_FUZZ_CHECK(l.text.find_first_of("\r\n") == std::string_view::npos);
        LC_FUZZ_CHECK(l.kind != ChangeKind::Other || (l.name.empty() && l.date.empty()));
        LC_FUZZ_CHECK(l.kind != ChangeKind::Renamed || l.id.empty());
    }
    const auto records = read_csv(changes_csv(log));
    LC_FUZZ_CHECK(records.size() == lines.size() + 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& r = records[i + 1];
        LC_FUZZ_CHECK(r.size() == 8 && r[7].empty()); // no lost-follower dates given
        LC_FUZZ_CHECK(r[0] == lines[i].date && r[2] == lines[i].name && r[3] == lines[i].id);
        LC_FUZZ_CHECK(r[4] == lines[i].new_name && r[5] == lines[i].text);
        // The day is empty or "yyyy-mm-dd", read from the end of the date only.
        LC_FUZZ_CHECK(r[6] == iso_date(lines[i].date));
        LC_FUZZ_CHECK(r[6].empty() ||
                      (r[6].size() == 10 && r[6][4] == '-' && r[6][7] == '-' &&
                       lines[i].date.ends_with(r[6].substr(8, 2) + "." + r[6].substr(5, 2) + "." +
                                               r[6].substr(0, 4))));
    }
    return 0;
}
