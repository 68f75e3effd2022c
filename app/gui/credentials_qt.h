// The window's side of the API credentials: the system keyring through QtKeychain, and the
// dialog that asks for both values when none are stored.
#pragma once

#include "app/credentials.h"

#include <QDialog>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lc::gui {

// The keyring entries: service "lumacast", keys "client_id" and "access_token".
inline constexpr const char* kKeyringService = "lumacast";
inline constexpr const char* kKeyringClientIdKey = "client_id";
inline constexpr const char* kKeyringAccessTokenKey = "access_token";

// How long one keyring request may take before the keyring counts as not there.
inline constexpr std::chrono::milliseconds kKeyringTimeout{10000};

// The system keyring (Secret Service or KWallet) through QtKeychain. Each request runs to its
// end in a local event loop (user input held back) or until the time-out. No service, no
// session bus, a refused or timed-out request: no keyring, for the rest of the run. Never
// falls back to a plain file. Needs a QCoreApplication.
class KeychainStore final : public CredentialStore {
public:
    explicit KeychainStore(std::chrono::milliseconds timeout = kKeyringTimeout);

    std::optional<HttpCredentials> load() override;
    bool save(const HttpCredentials& credentials) override;
    bool available() override;

private:
    enum class Read { Found, NotFound, NoKeyring };
    Read read(const char* key, std::string& value);
    bool write(const char* key, const std::string& value);

    std::chrono::milliseconds timeout_;
    std::optional<bool> available_; // unknown until the first request
};

// Asks for the client id and the access token (hidden while typed). OK is enabled once both
// are filled; when no keyring is there a note says the values hold for this run only.
class CredentialsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CredentialsDialog(bool keyring_available, QWidget* parent = nullptr);

    // Both values without surrounding blanks.
    HttpCredentials values() const;

    QLineEdit* client_id_field() const { return client_id_; }
    QLineEdit* access_token_field() const { return access_token_; }
    QLabel* keyring_note() const { return note_; }
    QPushButton* ok_button() const { return ok_; }

private:
    void update_ok();

    QLineEdit* client_id_ = nullptr;
    QLineEdit* access_token_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The prompt of the window: the dialog, modal over `parent`.
class DialogPrompt final : public CredentialPrompt {
public:
    explicit DialogPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<HttpCredentials> ask(bool keyring_available) override;

private:
    QPointer<QWidget> parent_;
};

// The credentials of the program with its window: the environment, then the keyring, then
// the dialog (its answer stored in the keyring).
std::unique_ptr<Credentials> make_window_credentials(EnvLookup env, QWidget* parent = nullptr);

} // namespace lc::gui
