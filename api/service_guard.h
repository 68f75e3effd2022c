// The edge of the service seam: what the connection and the readers throw below it comes back
// as the call's error, so that no exception of theirs reaches the program's run modes. A stop
// is the caller's own and passes.
#pragma once

#include "api/channel_service.h"
#include "base/result.h"
#include "platform/http.h"

#include <exception>

namespace lc {

template <class T, class Call> Result<T> guarded(Call&& call) {
    try {
        return call();
    } catch (const StopRequested&) {
        throw;
    } catch (const TransportError& e) {
        return Error{Error::Kind::Unavailable, e.what()};
    } catch (const BadReply& e) {
        return Error{Error::Kind::Unreadable, e.what()};
    } catch (const std::exception& e) {
        return Error{Error::Kind::Refused, e.what()}; // a URL over the limit, no sign-in
    }
}

} // namespace lc
