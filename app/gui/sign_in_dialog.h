// The window's sign-in: the dialog that asks once for the client id of a registered
// application, and the dialog of the device code (the code in large letters, a button that
// opens the link, one that copies the code, a countdown, Cancel). It polls on a timer at the
// service's interval and closes itself once the sign-in is approved.
#pragma once

#include "app/signin/credentials.h"
#include "auth/device_flow.h"
#include "auth/session.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lc::gui {

class ClientIdDialog : public QDialog {
    Q_OBJECT
public:
    explicit ClientIdDialog(QWidget* parent = nullptr);
    std::string value() const; // without surrounding blanks
    QLineEdit* field() const { return field_; }
    QPushButton* ok_button() const { return ok_; }

private:
    QLineEdit* field_ = nullptr;
    QPushButton* ok_ = nullptr;
};

class SignInDialog : public QDialog {
    Q_OBJECT
public:
    // Keeps an approved sign-in and says where it went.
    using Keep = std::function<auth::SignInSession::Kept(const auth::StoredSignIn&)>;

    // `kept_where` says where the sign-in is to be kept; once it is, the dialog says where
    // it went (`keep`), which can differ: a keyring that answers may still refuse the write.
    // `reason` why a sign-in is needed (empty: the first one). `open_url` opens the link in
    // the browser.
    SignInDialog(auth::DeviceFlow& flow, const std::string& kept_where, const std::string& reason,
                 std::function<void(const std::string&)> open_url, Keep keep,
                 QWidget* parent = nullptr);

    // How long the dialog shows where the sign-in went before it closes itself.
    static constexpr int kShowKeptMs = 4000;

    // Asks the service for a code and starts polling. False when it could not (failure()).
    bool begin();
    // One poll now (tests call it instead of waiting).
    void poll_now();
    // The timer's work: a poll once it is due; a timer that fired early only waits the rest.
    void poll_when_due();
    // Why the sign-in ended without success; empty when it did not end so.
    const std::string& failure() const { return failure_; }
    // The sign-in was approved and handed to `keep`.
    bool signed_in() const { return done_; }

    QLabel* code_label() const { return code_; }
    QLabel* countdown_label() const { return countdown_; }
    QLabel* status_label() const { return status_; }
    QLabel* kept_label() const { return kept_; }
    QPushButton* open_button() const { return open_; }
    QPushButton* copy_button() const { return copy_; }
    QPushButton* cancel_button() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fail(const std::string& why);
    void finish();
    void show_countdown();
    void schedule();
    // Grows the dialog to the height its texts need at its width: a wrapped label that gains
    // a line (a retry message) must not squeeze the code or cut a line off.
    void fit_texts();

    auth::DeviceFlow& flow_;
    std::function<void(const std::string&)> open_url_;
    Keep keep_;
    std::string failure_;
    bool done_ = false;
    QTimer poll_timer_;
    QTimer countdown_timer_;
    QTimer close_timer_;
    QLabel* code_ = nullptr;
    QLabel* link_ = nullptr;
    QLabel* countdown_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* kept_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// What the window does when the session has no sign-in: the client id dialog when no id is
// known, then the sign-in dialog; the new sign-in goes to the session. True on success.
// `run_dialog` runs a dialog modally (tests answer it instead).
struct WindowSignIn {
    ProgramSignIn& program;
    QPointer<QWidget> parent;
    std::function<void(const std::string&)> open_url;
    std::function<int(QDialog&)> run_dialog = [](QDialog& d) {
        return d.exec();
    };
    std::function<void(const std::string&)> error; // a failure, said once

    bool operator()(const std::string& reason);
};

// Opens a link with the desktop's browser.
void open_in_browser(const std::string& url);

} // namespace lc::gui
