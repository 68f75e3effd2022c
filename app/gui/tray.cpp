/*
 * Puts the main window's actions into a tray icon and its menu. The menu calls the window's own
 * click handlers and close(), so the tray keeps no logic of its own. Without a tray the
 * constructor returns early, the pointers stay null, and the setters do nothing.
 */
#include "app/gui/tray.h"

#include "app/gui/mainwin.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace lc::gui {

TrayIcon::TrayIcon(TMAINWIN& window, bool available) : window_(window) {
    if (!available)
        return;
    menu_ = std::make_unique<QMenu>();
    refresh_ =
        menu_->addAction(QStringLiteral("Refresh"), &window_, [this] { window_.SAVENAMEClick(); });
    info_ = menu_->addAction(QStringLiteral("Info"), &window_, [this] {
        show_window();
        window_.ButtonInfoClick();
    });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Quit"), &window_, [this] { window_.close(); });
    info_->setEnabled(false); // as the Info button until the list is loaded

    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) // run from the build tree: no theme icon installed
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    icon_ = new QSystemTrayIcon(icon, this);
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other activations, such as a middle click, are ignored.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    show_window();
            });
    icon_->show();
}

// Left to QObject, the icon would be deleted as a child only after the members, menu_ among them,
// were gone.
TrayIcon::~TrayIcon() {
    delete icon_; // before the menu it shows
}

void TrayIcon::set_tooltip(const std::string& text) {
    if (icon_)
        icon_->setToolTip(QString::fromStdString(text));
}

void TrayIcon::set_info_enabled(bool enabled) {
    if (info_)
        info_->setEnabled(enabled);
}

void TrayIcon::set_refresh_enabled(bool enabled) {
    if (refresh_)
        refresh_->setEnabled(enabled);
}

void TrayIcon::show_window() {
    // Brings the window back from hidden or minimised before it is raised and given the focus.
    window_.showNormal();
    window_.raise();
    window_.activateWindow();
}

} // namespace lc::gui
