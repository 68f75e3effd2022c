// The stages of the start-up sequence that other parts of the program provide. Each default
// does nothing and succeeds, so the sequence runs end to end before a stage exists; the
// program plugs its implementation into MainState, tests plug in recorders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lc {

class MainState;
class AccountDatesReader;

class Stages {
public:
    virtual ~Stages() = default;

    // Disconnects, connects to the chat server and joins "#" + channel_name. Failures throw.
    virtual void connect_chat(MainState&) {}
    // The login of the signed-in account: the channel where none is stored or given. Empty
    // when it is not known. Failures throw (a sign-in that was cancelled).
    virtual std::string own_login(MainState&) { return {}; }
    // Replaces bot_list by the lines of the bot file when that file opens.
    virtual void read_bot_file(MainState&) {}
    // getID: non-zero with channel_id set, 0 when the channel has no id (the process then
    // ends with exit status 1).
    [[nodiscard]] virtual int getID(MainState&) { return 1; }
    // The same lookup for another name, changing nothing of the running channel: 1 with `id`
    // set, 0 when no account has the name or the request was refused (shown as getID shows
    // it). Throws what getID throws.
    [[nodiscard]] virtual int lookup_id(MainState&, std::string_view /*channel_name*/,
                                        std::int64_t& id) {
        id = 1;
        return 1;
    }
    // foll_load of saved_followers for channel_name.
    virtual void load_saved_followers(MainState&) {}
    // getfollowers: 0 when the download has ended (poll_countdown 0, timer running), non-zero
    // after a failed request (timer stopped).
    [[nodiscard]] virtual int getfollowers(MainState&) { return 0; }
    // Change detection: opens the change log of channel_name, appends the changes and saves
    // current_followers.
    virtual void detect_changes(MainState&) {}

    // Handlers of the main window that belong to later stages.
    virtual void BOTLISTClick(MainState&) {} // opens the bot file for editing
    virtual void Timer1Timer(MainState&) {}  // the poll timer's tick

    // What tells when the accounts of new followers were made (a follow-bot wave is told by
    // its young accounts); null when the service cannot. Failures throw.
    virtual AccountDatesReader* account_dates(MainState&) { return nullptr; }
};

} // namespace lc
