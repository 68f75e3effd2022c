// Signing in and out without a window: `lumacast --login` prints the link and the code,
// polls until the sign-in is approved, keeps it and says who signed in; `--logout` revokes
// and forgets it.
#pragma once

#include "auth/device_flow.h"
#include "auth/session.h"

#include <chrono>
#include <functional>
#include <ostream>

namespace lc::auth {

inline constexpr int kExitSignedIn = 0;
inline constexpr int kExitSignInFailed = 5;      // denied, expired, refused, no client id
inline constexpr int kExitSignInCancelled = 130; // Ctrl-C, as a shell reports SIGINT

struct LoginIo {
    std::ostream& out;
    std::ostream& err;
    // Waits up to `time` (it may end sooner); false when the user cancelled (Ctrl-C).
    std::function<bool(std::chrono::milliseconds time)> wait;
};

// Runs one device-code sign-in with `client_id` and hands it to `session`. Every failure is
// one line on err ("lumacast: sign-in failed: ..."); returns the exit status.
int run_login(IdService& id, SignInSession& session, const std::string& client_id,
              const Clock& clock, const LoginIo& io, Ticks ticks = steady_ticks);

// The scopes and who, as the login prints them: "Signed in as NAME (user id N) with the
// scopes: ...".
std::string signed_in_line(const StoredSignIn& who);

} // namespace lc::auth
