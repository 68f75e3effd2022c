// The system keyring through Qt's keyring library (QtKeychain): Secret Service or KWallet.
#pragma once

#include "app/keyring_access.h"

#include <chrono>
#include <memory>

namespace lc::gui {

// Each request runs to its end in a local event loop (user input held back) or until
// `timeout`. Needs a QCoreApplication: without one, every request answers NoService.
std::unique_ptr<KeyringAccess> qt_keyring(std::chrono::milliseconds timeout = kKeyringTimeout);

} // namespace lc::gui
