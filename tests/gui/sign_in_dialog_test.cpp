// The window's sign-in against the simulator, the dialogs driven by the test on the
// offscreen platform: the whole device flow, cancel, denial, the client id asked once, and
// the keyring's fallback to the owner-only file.
#include "app/gui/qt_keyring.h"
#include "app/gui/sign_in_dialog.h"
#include "app/signin/keyring.h"
#include "gui_support.h"
#include "support/sim_process.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lc {
namespace {

// A keyring that answers reads but refuses to write, as a locked collection whose unlock
// prompt was dismissed does.
class ReadOnlyKeyring : public KeyringAccess {
public:
    Answer read(const std::string&, std::string&) override { return Answer::NotFound; }
    Answer write(const std::string&, const std::string&) override { return Answer::NoService; }
    Answer remove(const std::string&) override { return Answer::NotFound; }
};

struct Window {
    // `store`: where the sign-in is kept; empty: memory.
    explicit Window(std::vector<std::string> sim_args, const char* client_id = "windowtest",
                    std::function<std::unique_ptr<auth::TokenStore>(const std::string& dir)>
                        make_store = nullptr)
        : sim(std::move(sim_args)) {
        test::gui_app();
        Options options;
        options.id_host = sim.host();
        options.ca_file = sim.ca_file();
        options.data_dir = data.dir();
        ProgramSignIn::Parts parts;
        auto memory = std::make_unique<auth::MemoryTokenStore>();
        store = memory.get();
        parts.store = std::move(memory);
        if (make_store) {
            store = nullptr;
            parts.store = make_store(data.dir());
        }
        parts.built_in_client_id = "";
        parts.ticks = [this] {
            return std::chrono::steady_clock::time_point(now);
        };
        const std::string id = client_id;
        program = std::make_unique<ProgramSignIn>(
            options,
            [id](std::string_view name) -> std::optional<std::string> {
                if (name == kClientIdVariable && !id.empty())
                    return id;
                return std::nullopt;
            },
            std::move(parts));
    }

    // The sign-in prompt, with `drive` in place of the user.
    bool prompt(std::function<int(QDialog&)> drive) {
        gui::WindowSignIn sign_in{*program, nullptr,
                                  [this](const std::string& url) { opened.push_back(url); },
                                  std::move(drive),
                                  [this](const std::string& e) {
                                      errors.push_back(e);
                                  }};
        program->session()->set_sign_in_prompt(sign_in);
        try {
            return !program->access()->access_token().empty();
        } catch (const SignInNeeded& e) {
            errors.push_back(e.what());
            return false;
        }
    }

    long decide(const std::string& code, const char* answer) {
        CurlHttpClient http(HttpCredentials{}, sim.client_options());
        HttpRequest request;
        request.method = "POST";
        request.url = sim.url("/sim/oauth2/decide?user_code=" + code + "&answer=" + answer);
        return http.send(request).status;
    }

    // The polls the simulator has answered.
    int polls() {
        CurlHttpClient http(HttpCredentials{}, sim.client_options());
        HttpRequest request;
        request.url = sim.url("/sim/oauth2/state");
        const std::string body = http.send(request).body;
        const std::string key = "\"device_polls\":";
        const auto at = body.find(key);
        return at == std::string::npos ? -1 : std::stoi(body.substr(at + key.size()));
    }

    // The steady clock the polls are paced by; only the test moves it.
    std::chrono::milliseconds now{0};
    test::SimProcess sim;
    test::TempDir data;
    auth::MemoryTokenStore* store = nullptr;
    std::unique_ptr<ProgramSignIn> program;
    std::vector<std::string> opened;
    std::vector<std::string> errors;
};

TEST(SignInDialog, TheWholeDeviceFlowInTheWindow) {
    Window w({"--device-interval", "0"});
    std::string shown_code;
    const bool ok = w.prompt([&](QDialog& d) {
        auto& dialog = dynamic_cast<gui::SignInDialog&>(d);
        dialog.show();
        shown_code = dialog.code_label()->text().toStdString();
        EXPECT_EQ(shown_code.size(), 8u);
        EXPECT_GT(dialog.code_label()->font().pointSizeF(),
                  dialog.status_label()->font().pointSizeF() * 2);
        EXPECT_TRUE(QRegularExpression("^The code expires in (30:00|29:[0-5][0-9])$")
                        .match(dialog.countdown_label()->text())
                        .hasMatch())
            << dialog.countdown_label()->text().toStdString();
        EXPECT_NE(dialog.kept_label()->text().indexOf("memory"), -1);

        dialog.copy_button()->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), shown_code);
        dialog.open_button()->click();
        EXPECT_EQ(w.opened, std::vector<std::string>{"https://" + w.sim.host() +
                                                     "/activate?device-code=" + shown_code});

        dialog.poll_now(); // not approved yet
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(w.decide(shown_code, "approve"), 200);
        dialog.poll_now();
        // Who signed in and where it is kept, for a moment; then it closes itself.
        EXPECT_EQ(dialog.status_label()->text().toStdString(), "Signed in as vardo.");
        EXPECT_EQ(dialog.kept_label()->text().toStdString(), "The sign-in is kept in memory.");
        EXPECT_TRUE(test::wait_until([&] { return !dialog.isVisible(); },
                                     gui::SignInDialog::kShowKeptMs + 10000));
        return dialog.result();
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(w.errors.empty()) << w.errors.front();
    const auth::StoreRead kept = w.store->load();
    ASSERT_EQ(kept.status, auth::StoreRead::Status::Found);
    EXPECT_TRUE(kept.sign_in.signed_in());
    EXPECT_EQ(kept.sign_in.login, "vardo");
    EXPECT_EQ(w.program->access()->client_id(), "windowtest");
}

// The dialog's timer polled at +4.997 s for an interval of 5 s, and the service answered
// slow_down: a timer that fires before the interval is over, on the steady clock, only waits
// the rest. (The simulator asks for no interval; the client takes one second.)
TEST(SignInDialog, ATimerThatFiresEarlyDoesNotPollBeforeTheInterval) {
    Window w({"--device-interval", "0"});
    w.prompt([&](QDialog& d) {
        auto& dialog = dynamic_cast<gui::SignInDialog&>(d);
        dialog.show();
        w.now = std::chrono::milliseconds(997);
        dialog.poll_when_due();
        EXPECT_EQ(w.polls(), 0);
        w.now = std::chrono::milliseconds(1000);
        dialog.poll_when_due();
        EXPECT_EQ(w.polls(), 1);
        w.now = std::chrono::milliseconds(1999);
        dialog.poll_when_due();
        EXPECT_EQ(w.polls(), 1);
        EXPECT_EQ(dialog.status_label()->text().toStdString(), "Waiting for the approval...");
        dialog.cancel_button()->click();
        return dialog.result();
    });
}

// The dialog said "kept in the system keyring" while the sign-in went to the `credentials`
// file: a keyring that answers may still refuse the write. Once approved, it says where the
// sign-in went.
TEST(SignInDialog, SaysWhereTheSignInReallyWent) {
    Window w({"--device-interval", "0", "--oauth-approve-after", "1"}, "windowtest",
             [](const std::string& dir) -> std::unique_ptr<auth::TokenStore> {
                 return make_program_store(dir, std::make_unique<ReadOnlyKeyring>(), nullptr);
             });
    EXPECT_TRUE(w.prompt([&](QDialog& d) {
        auto& dialog = dynamic_cast<gui::SignInDialog&>(d);
        dialog.show();
        dialog.poll_now();
        const std::string kept = dialog.kept_label()->text().toStdString();
        EXPECT_EQ(kept, "The sign-in is kept in the file " + w.data.file("credentials") + ".");
        EXPECT_EQ(kept.find("keyring"), std::string::npos);
        dialog.cancel_button()->click(); // "Close" goes on with the sign-in
        return dialog.result();
    }));
    EXPECT_TRUE(w.data.exists("credentials"));
}

// The dialog cut off its own texts: the code once a retry message took a second line, and the
// first line. Every label gets the height its text needs at its width, also in a large
// desktop font.
TEST(SignInDialog, ItsTextsAreWholeInTheDesktopFont) {
    Window w({"--device-interval", "0", "--oauth-slow-down", "1"});
    const std::vector<QFont> fonts = test::desktop_fonts(); // the desktop's first
    for (const QFont& font : fonts) {
        SCOPED_TRACE(font.pointSize());
        QApplication::setFont(font);
        auth::DeviceFlow flow(w.program->id_service(), "windowtest");
        gui::SignInDialog dialog(flow, "the system keyring (service \"lumacast\")",
                                 "The sign-in is no longer valid (revoked, or the password was "
                                 "changed): sign in again. Nothing else is lost.",
                                 nullptr, nullptr);
        ASSERT_TRUE(dialog.begin());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.poll_now(); // answered slow_down: a longer status text
        EXPECT_NE(dialog.status_label()->text().indexOf("less often"), -1);
        QCoreApplication::processEvents();
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            SCOPED_TRACE(label->objectName().toStdString());
            const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                                 : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << label->text().toStdString();
            if (!label->wordWrap()) {
                EXPECT_GE(label->width(), label->sizeHint().width());
            }
            EXPECT_TRUE(dialog.rect().contains(label->geometry()));
        }
        dialog.reject();
    }
    QApplication::setFont(fonts.front());
}

TEST(SignInDialog, CancelLeavesTheRunWithoutSignIn) {
    Window w({"--device-interval", "0"});
    EXPECT_FALSE(w.prompt([](QDialog& d) {
        auto& dialog = dynamic_cast<gui::SignInDialog&>(d);
        dialog.show();
        dialog.cancel_button()->click();
        return dialog.result();
    }));
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_NE(w.errors[0].find("cancelled"), std::string::npos);
    EXPECT_NE(w.store->load().status, auth::StoreRead::Status::Found);
}

TEST(SignInDialog, ADenialIsShownUntilClosed) {
    Window w({"--device-interval", "0"});
    EXPECT_FALSE(w.prompt([&](QDialog& d) {
        auto& dialog = dynamic_cast<gui::SignInDialog&>(d);
        dialog.show();
        EXPECT_EQ(w.decide(dialog.code_label()->text().toStdString(), "deny"), 200);
        dialog.poll_now();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.status_label()->text().toStdString(),
                  "Sign-in failed: the sign-in was denied on the service's page");
        EXPECT_EQ(dialog.cancel_button()->text().toStdString(), "Close");
        EXPECT_FALSE(dialog.open_button()->isEnabled());
        dialog.cancel_button()->click();
        return dialog.result();
    }));
}

TEST(SignInDialog, TheClientIdIsAskedOnceAndKept) {
    Window w({"--device-interval", "0", "--oauth-approve-after", "1"}, "");
    int asked = 0;
    const auto drive = [&](QDialog& d) {
        if (auto* ask = dynamic_cast<gui::ClientIdDialog*>(&d)) {
            ++asked;
            EXPECT_FALSE(ask->ok_button()->isEnabled());
            ask->field()->setText(" typed id ");
            EXPECT_FALSE(ask->ok_button()->isEnabled()); // a blank inside is refused
            ask->field()->setText(" typedid ");
            ask->ok_button()->click();
            return ask->result();
        }
        auto& dialog = dynamic_cast<gui::SignInDialog&>(d);
        dialog.show();
        dialog.poll_now();
        return dialog.result();
    };
    EXPECT_TRUE(w.prompt(drive));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.store->load().sign_in.client_id, "typedid");
    EXPECT_EQ(w.program->client_id().source, ClientIdChoice::Source::Kept);
    w.program->session()->logout();
    EXPECT_TRUE(w.prompt(drive)); // signing in again does not ask for the id
    EXPECT_EQ(asked, 1);
}

// No session bus (a dead address, so no real keyring of the machine is reached): the
// sign-in goes to the owner-only file, and that is said once.
TEST(KeyringStore, WithoutSessionBusTheSignInGoesToThePrivateFile) {
    test::TempDir tmp;
    const std::string dead_bus = "unix:path=" + (tmp.path() / "no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", dead_bus.c_str(), 1);
    ::unsetenv("QTKEYCHAIN_BACKEND");
    test::gui_app();

    KeyringTokenStore keyring(gui::qt_keyring());
    EXPECT_EQ(keyring.load().status, auth::StoreRead::Status::Unavailable);
    EXPECT_FALSE(keyring.available());

    std::vector<std::string> notes;
    auto store = make_program_store(tmp.dir(), gui::qt_keyring(),
                                    [&](const std::string& n) { notes.push_back(n); });
    auth::StoredSignIn s;
    s.client_id = "id";
    s.access_token = "token";
    EXPECT_TRUE(store->save(s));
    EXPECT_TRUE(store->save(s));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(tmp.file("credentials")), std::string::npos);
    EXPECT_EQ(notes[0].find("token"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("credentials").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(store->load().sign_in.access_token, "token");
    EXPECT_NE(store->where().find("credentials"), std::string::npos);
}

// The module that `lumacast` loads answers the same way: it loads, finds its entry and runs
// its requests (here, without a session bus, it finds no keyring).
TEST(KeyringStore, TheKeyringModuleLoadsAndAnswers) {
    test::TempDir tmp;
    const std::string dead_bus = "unix:path=" + (tmp.path() / "no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", dead_bus.c_str(), 1);
    test::gui_app();

    std::vector<std::string> notes;
    auto keyring = keyring_from_module(LUMACAST_BINARY_DIR "/lumacast-keyring.so",
                                       [&](const std::string& n) { notes.push_back(n); });
    std::string text;
    EXPECT_EQ(keyring->read(kKeyringSignInKey, text), KeyringAccess::Answer::NoService);
    EXPECT_TRUE(notes.empty()) << notes.front();
}

} // namespace
} // namespace lc
