// The newest trace records of a download within a byte bound. The trace ("log.css") is for
// finding out what the service answered last; a channel of a million followers would write a
// hundred megabytes of answers a sync, so older records are let go whole as newer ones come.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

// The bound when the settings name none: a whole 61,600-follower download fits.
inline constexpr std::size_t kDefaultTraceBytes = std::size_t{16} << 20;

class TraceTail {
public:
    explicit TraceTail(std::size_t limit) : limit_(limit) {}

    // A record alone over the bound keeps its start (the URL and the answer's head).
    void add(std::string record) {
        if (limit_ == 0)
            return;
        if (record.size() > limit_)
            record.resize(limit_);
        bytes_ += record.size();
        records_.push_back(std::move(record));
        while (bytes_ > limit_) {
            bytes_ -= records_.front().size();
            records_.pop_front();
        }
    }
    bool empty() const { return records_.empty(); }
    // Hands the records kept to `write` at once, oldest first, as a span of texts, and keeps
    // none from now on. Not joined into one text: the bound's bytes would be held twice at the
    // download's end.
    template <class Write> void write_out(Write&& write) {
        const std::vector<std::string_view> texts(records_.begin(), records_.end());
        write(std::span<const std::string_view>(texts));
        records_.clear();
        bytes_ = 0;
    }

private:
    std::size_t limit_;
    std::size_t bytes_ = 0;
    std::deque<std::string> records_;
};

} // namespace lc
