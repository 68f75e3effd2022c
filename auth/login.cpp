/*
 * Drives a device-code sign-in from the terminal: run_login shows the link and the code, waits
 * until the flow is due, polls, and repeats until the flow ends or the user cancels. The finished
 * sign-in is handed to the session first, and the line naming the account is then built from the
 * session's token-free copy. Progress goes to out and problems to err, with out flushed before a
 * failure or cancel line so the two streams stay in order.
 */
#include "auth/login.h"

namespace lc::auth {

std::string signed_in_line(const StoredSignIn& who) {
    const std::string name = who.login.empty() ? std::string("an account not looked up yet")
                                               : who.login + " (user id " + who.user_id + ")";
    return "Signed in as " + name + " with the scopes: " +
           (who.scopes.empty() ? std::string("(none)") : join_scopes(who.scopes)) + ".";
}

int run_login(IdService& id, SignInSession& session, const std::string& client_id,
              const Clock& clock, const LoginIo& io, Ticks ticks) {
    const auto fail = [&io](const std::string& why) {
        io.out.flush();
        io.err << "lumacast: sign-in failed: " << why << '\n';
        return kExitSignInFailed;
    };
    DeviceFlow flow(id, client_id, clock, std::move(ticks));
    try {
        const DeviceCode& code = flow.start();
        // Minutes are rounded up: 61 seconds give (61 + 59) / 60 = 2, and 1800 give 30.
        io.out << "To sign in, open " << code.verification_uri << "\nand enter the code "
               << code.user_code << " (it expires in " << (code.expires_in + 59) / 60
               << " min).\nWaiting for the approval...\n";
        // Buffered text could otherwise stay unseen during the wait, while the code runs out.
        io.out.flush();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    std::string last_note;
    for (;;) {
        bool cancelled = false;
        // A wait may end early, so due() is asked again after each one.
        while (!cancelled && !flow.due())
            cancelled = !io.wait(flow.wait());
        if (cancelled) {
            io.out.flush();
            io.err << "lumacast: sign-in cancelled\n";
            return kExitSignInCancelled;
        }
        const DeviceFlow::Step step = flow.poll();
        if (step.kind == DeviceFlow::Step::Kind::Failed)
            return fail(step.message);
        if (step.kind == DeviceFlow::Step::Kind::Waiting) {
            // A note that repeats (the network still gone) is said once.
            if (!step.message.empty() && step.message != last_note)
                io.err << "lumacast: " << step.message << '\n';
            // Stored even when empty: after a quiet poll the same note counts as new and is said
            // again.
            last_note = step.message;
            continue;
        }
        if (!step.message.empty())
            io.err << "lumacast: " << step.message << '\n';
        const SignInSession::Kept kept = session.adopt(flow.result());
        io.out << signed_in_line(session.who()) << '\n';
        // Where it really went (a keyring that refused the write hands it to the file); a
        // sign-in that could not be kept anywhere has been said on err.
        if (kept.kept)
            io.out << "The sign-in is kept in " << kept.where << ".\n";
        return kExitSignedIn;
    }
}

} // namespace lc::auth
