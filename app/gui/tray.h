// The icon in the desktop's tray (StatusNotifierItem on today's desktops): a click shows the
// main window, the tooltip says the chatters and the last sync, the menu has Refresh, Info and
// Quit. Where no tray host runs there is no icon, and the window is all there is.
#pragma once

#include <QObject>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QSystemTrayIcon;
class TMAINWIN;

namespace lc::gui {

class TrayIcon : public QObject {
public:
    // `available`: whether a tray host runs (asked of the desktop by default).
    explicit TrayIcon(TMAINWIN& window, bool available);
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    bool shown() const { return icon_ != nullptr; }
    void set_tooltip(const std::string& text);
    void set_info_enabled(bool enabled);
    void set_refresh_enabled(bool enabled);
    // The icon's menu (nothing without an icon), for tests.
    QMenu* menu() const { return menu_.get(); }

private:
    void show_window();

    TMAINWIN& window_;
    std::unique_ptr<QMenu> menu_;
    QAction* refresh_ = nullptr;
    QAction* info_ = nullptr;
    QSystemTrayIcon* icon_ = nullptr; // a child of this object
};

} // namespace lc::gui
