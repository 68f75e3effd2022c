#include "api/rate_limit.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace lc {

namespace {

// Outside numbers are bounded before any arithmetic: this many seconds of Unix time lie some
// 30,000 years ahead and still count in milliseconds within 64 bits. A reset said to come
// later is read as this one, which is waited for at most kMaxWait like any other.
constexpr std::int64_t kMostHeaderValue = 1'000'000'000'000;

std::optional<std::int64_t> header_number(const HttpReply& reply, std::string_view name) {
    const auto text = reply.header(name);
    if (!text)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec == std::errc::result_out_of_range && end == text->data() + text->size())
        return kMostHeaderValue; // digits only, past even 64 bits
    if (ec != std::errc() || end != text->data() + text->size() || value < 0)
        return std::nullopt;
    return std::min(value, kMostHeaderValue);
}

std::chrono::milliseconds until(std::int64_t reset_s, std::int64_t now_ms,
                                std::chrono::milliseconds least) {
    const std::int64_t ms = reset_s * 1000 - now_ms;
    const auto wait = std::chrono::milliseconds(std::max<std::int64_t>(ms, least.count()));
    return std::min<std::chrono::milliseconds>(wait, RateBucket::kMaxWait);
}

} // namespace

void RateBucket::update(const HttpReply& reply) {
    const auto remaining = header_number(reply, "Ratelimit-Remaining");
    const auto reset = header_number(reply, "Ratelimit-Reset");
    if (!remaining || !reset)
        return;
    remaining_ = remaining;
    reset_s_ = *reset;
    if (const auto limit = header_number(reply, "Ratelimit-Limit"))
        reserve_ = std::min(kReserve, *limit / 10);
}

std::chrono::milliseconds RateBucket::before_request(std::int64_t now_ms) {
    if (!remaining_)
        return std::chrono::milliseconds(0);
    std::chrono::milliseconds wait(0);
    if (*remaining_ <= reserve_ && reset_s_ * 1000 > now_ms) {
        wait = until(reset_s_, now_ms, std::chrono::milliseconds(0));
        remaining_.reset(); // the bucket is full again by then; the answer says how full
        return wait;
    }
    --*remaining_;
    return wait;
}

std::chrono::milliseconds RateBucket::after_429(const HttpReply& reply, std::int64_t now_ms) {
    update(reply);
    remaining_.reset();
    const auto reset = header_number(reply, "Ratelimit-Reset");
    if (!reset)
        return std::chrono::seconds(1);
    return until(*reset, now_ms, std::chrono::seconds(1));
}

} // namespace lc
