// The stages of the start-up sequence and the timer's tick as the running program has them:
// the chat connection, the bot file, the channel id, the saved followers, the download, the
// change log, and the poll with its activity display.
#pragma once

#include "api/access.h"
#include "api/channel_service.h"
#include "api/chatter_view.h"
#include "api/web_channel.h"
#include "app/main/screen_observer.h"
#include "app/main/stages.h"
#include "chat/irc_client.h"
#include "overlay/overlay_files.h"
#include "platform/http.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace lc {

class ChatView;

// What the stages need from outside the main state: how the HTTPS client is made (given the
// credentials, asked for before the first request), and whether to join the chat.
struct ProgramStagesConfig {
    std::function<HttpCredentials()> credentials;
    // Makes the HTTPS client; empty: libcurl with the options' CA file.
    std::function<std::unique_ptr<HttpClient>(const HttpCredentials&)> make_http;
    // The sign-in that today's API is asked with; null: the credentials' token as it is.
    std::shared_ptr<Access> access;
    bool chat = true; // headless runs go without the chat
    // The signed-in account's login (may sign in first); empty: not known.
    std::function<std::string()> own_login;
    // Set when the program is to end: a web request under way is abandoned (see
    // CurlClientOptions::cancel).
    const std::atomic<bool>* cancel = nullptr;
};

class ProgramStages : public Stages {
public:
    explicit ProgramStages(ProgramStagesConfig config);
    ~ProgramStages() override;

    std::string own_login(MainState& s) override;
    void connect_chat(MainState& s) override;
    void read_bot_file(MainState& s) override;
    int getID(MainState& s) override;
    int lookup_id(MainState& s, std::string_view channel_name, std::int64_t& id) override;
    void load_saved_followers(MainState& s) override;
    int getfollowers(MainState& s) override;
    void detect_changes(MainState& s) override;
    void BOTLISTClick(MainState& s) override;
    void Timer1Timer(MainState& s) override;
    AccountDatesReader* account_dates(MainState& s) override { return service(s).account_dates(); }

    // The web request channel, made on first use.
    WebChannel& web(MainState& s);
    // The service that the options or the settings chose (today's API unless told
    // otherwise), made on first use.
    ChannelService& service(MainState& s);

    // The overlay files of [OVERLAY] DIR= (made on first use, and from then on told of every
    // commit; off without the setting).
    OverlayFiles& overlay(MainState& s);

    // Another HTTPS client made as the stages' own is, for requests on another thread (the
    // client is not shared across threads); `cancel` abandons its request under way.
    std::unique_ptr<HttpClient> make_http(MainState& s, const std::atomic<bool>* cancel);
    // The sign-in of today's API once service() made it (safe to share across threads).
    std::shared_ptr<Access> access() const { return access_; }

    // The bytes of trace records a download keeps, as [TRACE] KEEP_MB= says (16 MB unless it
    // names a whole number from 0 to 4096).
    static std::size_t trace_limit(const MainState& s);

    // Today's API unless the options or the settings say otherwise.
    ApiKind api_kind(const MainState& s) const;
    // Waits for the saved list being read (see load_saved_followers); throws what the reading
    // threw. `quietly`: throws nothing.
    void finish_loading(bool quietly = false);

private:
    ProgramStagesConfig config_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<ScreenObserver> observer_;
    std::unique_ptr<WebChannel> web_;
    std::shared_ptr<Access> access_;
    std::unique_ptr<ChannelService> service_;
    std::shared_ptr<SeenModerators> seen_moderators_ = std::make_shared<SeenModerators>();
    std::unique_ptr<OverlayFiles> overlay_;
    SyncOwner* overlay_owner_ = nullptr; // where overlay_ listens
    std::unique_ptr<ChatView> chat_view_;
    std::unique_ptr<IrcClient> IRC;
    std::shared_future<void> loading_; // the saved list being read
    std::unique_ptr<chatter_table> chatter_names_ = std::make_unique<chatter_table>();
    std::string view_text_;
    std::string own_login_;               // once known
    std::optional<std::int64_t> viewers_; // the count the latest viewer poll showed
};

// The activity display of one tick after the polls: the colour of the chatter view and the
// beep for a change of the non-bot chatter count, and the count taken over.
struct Activity {
    ViewColour colour = ViewColour::Window;
    std::optional<Sound> sound;
};
Activity activity(std::int32_t& chatter_count, std::int32_t chatter_count_new, bool status_sound);

} // namespace lc
