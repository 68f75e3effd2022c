// When the accounts of new followers were made, as Get Users said: for the wave marks, the
// "young accounts" filter and the CSV export. Only new followers are asked about, so the
// table holds a few at a time; it still stops taking more at kAccountDatesMax.
#pragma once

#include "followers/follower_list.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace lc {

inline constexpr std::size_t kAccountDatesMax = 200000;

class AccountDates {
public:
    // Seconds since 1970 (UTC); a date of 0 or less, or one more past the limit, is not kept.
    void set(UserId id, std::int64_t created_at) {
        if (created_at <= 0 || (dates_.size() >= kAccountDatesMax && !dates_.contains(id)))
            return;
        dates_[id] = created_at;
    }
    // 0 when not known.
    std::int64_t get(UserId id) const {
        const auto found = dates_.find(id);
        return found == dates_.end() ? 0 : found->second;
    }
    std::size_t size() const { return dates_.size(); }
    bool empty() const { return dates_.empty(); }

private:
    std::unordered_map<UserId, std::int64_t> dates_;
};

} // namespace lc
