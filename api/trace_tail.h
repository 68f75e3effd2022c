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

    // One record: `head` (the URL between line breaks) and `body` (the answer, taken over
    // as it is, not copied). A record alone over the bound keeps its start (the URL and the
    // answer's head).
    void add(std::string head, std::string body) {
        if (limit_ == 0)
            return;
        if (head.size() >= limit_) {
            head.resize(limit_);
            body.clear();
        } else if (head.size() + body.size() > limit_) {
            body.resize(limit_ - head.size());
        }
        bytes_ += head.size() + body.size();
        records_.push_back({std::move(head), std::move(body)});
        while (bytes_ > limit_) {
            bytes_ -= records_.front().head.size() + records_.front().body.size();
            records_.pop_front();
        }
    }
    bool empty() const { return records_.empty(); }
    // Hands the records kept to `write` at once, oldest first, as a span of texts, and keeps
    // none from now on. Not joined into one text: the bound's bytes would be held twice at the
    // download's end.
    template <class Write> void write_out(Write&& write) {
        std::vector<std::string_view> texts;
        texts.reserve(2 * records_.size());
        for (const Record& r : records_) {
            texts.emplace_back(r.head);
            texts.emplace_back(r.body);
        }
        write(std::span<const std::string_view>(texts));
        records_.clear();
        bytes_ = 0;
    }

private:
    struct Record {
        std::string head;
        std::string body;
    };
    std::size_t limit_;
    std::size_t bytes_ = 0;
    std::deque<Record> records_;
};

} // namespace lc
