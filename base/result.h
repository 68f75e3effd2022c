// What a call below the program's run modes gives back: its value, or one error that says
// what kind of failure it was and the text for the user. A caller that drops it gets a
// warning. (Steps without a value return a Status.)
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace lc {

struct Error {
    enum class Kind {
        Refused,     // the other side answered no (an error status, a missing permission)
        NotFound,    // asked for something that does not exist
        Unreadable,  // an answer came but is not what was asked for (cut off, not JSON)
        Unavailable, // no answer: no connection, a time limit, a cut connection
    };
    Kind kind = Kind::Refused;
    std::string text; // for the user
    // The user has been told already (the error dialog or the status bar): the caller need not
    // say it again.
    bool told = false;

    // Whether asking again later may give another answer.
    bool may_retry() const { return kind == Kind::Unavailable || kind == Kind::Unreadable; }
};

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& operator*() { return std::get<0>(v_); }
    const T& operator*() const { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

} // namespace lc
