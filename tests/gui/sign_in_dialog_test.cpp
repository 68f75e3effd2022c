// The window's sign-in against the simulator, the dialogs driven by the test on the
// offscreen platform: the whole device flow, cancel, denial, the client id asked once, and
// the keyring's fallback to the owner-only file.
#include "app/gui/qt_keyring.h"
#include "app/gui/sign_in_dialog.h"
#include "app/keyring.h"
#include "gui_support.h"
#include "support/sim_process.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lc {
namespace {

struct Window {
    explicit Window(std::vector<std::string> sim_args, const char* client_id = "windowtest")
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
        parts.built_in_client_id = "";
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
        EXPECT_FALSE(dialog.isVisible()); // it closed itself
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
