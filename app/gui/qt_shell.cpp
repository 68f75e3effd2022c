#include "app/gui/qt_shell.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace lc::gui {

void QtShell::open_url(std::string_view url) {
    // The text is already percent-encoded; taken as it stands, not encoded a second time.
    QDesktopServices::openUrl(
        QUrl::fromEncoded(QByteArray(url.data(), static_cast<qsizetype>(url.size()))));
}

void QtShell::open_file(std::string_view path) {
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))));
}

} // namespace lc::gui
