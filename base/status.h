// What a step that can fail did: nothing to say when it worked, the reason for the user when
// it did not. One value instead of a bool and an out-string, and a caller that drops it gets a
// warning: a failure nobody looked at once cost a change log its lines.
#pragma once

#include <string>
#include <utility>

namespace lc {

class [[nodiscard]] Status {
public:
    Status() = default; // worked
    static Status failed(std::string reason) { return Status(std::move(reason)); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // Why it failed, for the user; empty when it worked.
    const std::string& error() const { return error_; }

private:
    explicit Status(std::string reason) : failed_(true), error_(std::move(reason)) {}

    bool failed_ = false;
    std::string error_;
};

} // namespace lc
