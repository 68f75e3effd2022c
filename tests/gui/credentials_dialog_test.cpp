// The credentials dialog and the keyring store, offscreen.
#include "app/gui/credentials_qt.h"
#include "gui_support.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

namespace lc {
namespace {

TEST(CredentialsDialog, HidesTheTokenAndNeedsBothValues) {
    test::gui_app();
    gui::CredentialsDialog dialog(true);
    EXPECT_EQ(dialog.client_id_field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.access_token_field()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog.ok_button()->isEnabled());

    dialog.client_id_field()->setText("abc123");
    EXPECT_FALSE(dialog.ok_button()->isEnabled());
    dialog.access_token_field()->setText("   ");
    EXPECT_FALSE(dialog.ok_button()->isEnabled()) << "blanks are no token";
    dialog.access_token_field()->setText(" tok3n\t");
    EXPECT_TRUE(dialog.ok_button()->isEnabled());

    const HttpCredentials values = dialog.values();
    EXPECT_EQ(values.client_id, "abc123");
    EXPECT_EQ(values.access_token, "tok3n");
}

TEST(CredentialsDialog, SaysSoWhenTheValuesHoldForThisRunOnly) {
    test::gui_app();
    for (const bool keyring : {true, false}) {
        gui::CredentialsDialog dialog(keyring);
        dialog.show();
        ASSERT_TRUE(test::wait_until([&] { return dialog.isVisible(); }));
        EXPECT_EQ(dialog.keyring_note()->isVisible(), !keyring) << "keyring " << keyring;
        EXPECT_TRUE(dialog.keyring_note()->text().contains("this run only"));
        dialog.close();
    }
}

// Fills in the dialog that `prompt` opens and presses OK (or Cancel) once it is up.
std::optional<HttpCredentials> answer_prompt(bool keyring, bool press_ok, bool& note_shown) {
    gui::DialogPrompt prompt;
    bool answered = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<gui::CredentialsDialog*>(QApplication::activeModalWidget());
        if (!dialog || answered)
            return;
        answered = true;
        note_shown = dialog->keyring_note()->isVisible();
        dialog->client_id_field()->setText("typed-id");
        dialog->access_token_field()->setText("typed-token");
        if (press_ok)
            dialog->ok_button()->click();
        else
            dialog->reject();
    });
    poll.start();
    return prompt.ask(keyring);
}

TEST(CredentialsDialog, PromptReturnsTheValuesOrNothingWhenCancelled) {
    test::gui_app();
    bool note_shown = false;
    const auto ok = answer_prompt(false, true, note_shown);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->client_id, "typed-id");
    EXPECT_EQ(ok->access_token, "typed-token");
    EXPECT_TRUE(note_shown);

    EXPECT_FALSE(answer_prompt(true, false, note_shown));
    EXPECT_FALSE(note_shown);
}

// No session bus (a dead address, so no real keyring of the machine is reached): no keyring,
// and the store neither hangs nor keeps anything.
TEST(KeychainStore, WithoutSessionBusThereIsNoKeyring) {
    test::TempDir tmp;
    const std::string dead_bus = "unix:path=" + (tmp.path() / "no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", dead_bus.c_str(), 1);
    ::unsetenv("QTKEYCHAIN_BACKEND");
    test::gui_app();

    gui::KeychainStore store;
    EXPECT_FALSE(store.load());
    EXPECT_FALSE(store.available());
    EXPECT_FALSE(store.save({"id", "token"}));

    // A second store asks the keyring again and gets the same answer.
    gui::KeychainStore again;
    EXPECT_FALSE(again.available());
    EXPECT_FALSE(again.save({"id", "token"}));
}

// What the window's credentials do with no keyring: the dialog says so, the answer holds for
// this run only, the environment still wins for its own value.
TEST(KeychainStore, WindowCredentialsWithoutKeyringAskAndHoldForThisRun) {
    test::TempDir tmp;
    const std::string dead_bus = "unix:path=" + (tmp.path() / "no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", dead_bus.c_str(), 1);
    test::gui_app();

    const EnvLookup env = [](std::string_view name) -> std::optional<std::string> {
        if (name == kClientIdVariable)
            return "env-id";
        return std::nullopt;
    };
    auto credentials = gui::make_window_credentials(env);
    bool note_shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<gui::CredentialsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        note_shown = dialog->keyring_note()->isVisible();
        dialog->client_id_field()->setText("typed-id");
        dialog->access_token_field()->setText("typed-token");
        dialog->accept();
    });
    poll.start();
    const HttpCredentials got = credentials->get();
    poll.stop();
    EXPECT_EQ(got.client_id, "env-id");
    EXPECT_EQ(got.access_token, "typed-token");
    EXPECT_TRUE(note_shown);
    EXPECT_TRUE(credentials->for_this_run_only());
}

} // namespace
} // namespace lc
