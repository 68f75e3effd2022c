// Window place and size as the settings hold them: the outer frame's position and size.
// Qt places a window by its frame but sizes it by its client area, and knows the frame only
// once the window is on the screen; this keeps the asked-for outer geometry until then.
#pragma once

#include "app/main_view.h"

#include <QFont>
#include <QFontDatabase>
#include <QMargins>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace lc::gui {

class WindowFrame {
public:
    void set(QWidget& w, const WindowGeometry& g) {
        requested_ = g;
        const QMargins m = margins(w);
        w.move(g.left, g.top);
        w.resize(std::max(1, g.width - m.left() - m.right()),
                 std::max(1, g.height - m.top() - m.bottom()));
        // Without a known frame the client was given the outer size; correct it once the
        // frame is known.
        settled_ = shown_ && !m.isNull();
    }

    WindowGeometry get(const QWidget& w) const {
        if (!shown_ && requested_)
            return *requested_; // never on the screen: it stands where it was asked to
        const QRect r = w.frameGeometry();
        return {r.x(), r.y(), r.width(), r.height()};
    }

    // To be called from the window's show, move and resize events.
    void update(QWidget& w) {
        if (!w.isVisible())
            return;
        shown_ = true;
        if (!settled_ && requested_ && !margins(w).isNull())
            set(w, *requested_);
    }

private:
    static QMargins margins(const QWidget& w) {
        const QWindow* handle = w.windowHandle();
        return handle && w.isVisible() ? handle->frameMargins() : QMargins();
    }

    std::optional<WindowGeometry> requested_;
    bool shown_ = false;
    bool settled_ = false;
};

// The windows' font: Tahoma where it is installed, else the system's sans serif, 11 pixels.
// The form's coordinates were made for Tahoma, which is narrow; the usual system fonts are
// wider, so their condensed face is asked for where the family has one.
inline QFont window_font() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        font.setFamily(QStringLiteral("Tahoma"));
    else
        font.setStretch(QFont::Condensed);
    font.setPixelSize(11);
    return font;
}

// A frame with a title bar, the close button and the system menu; no minimise or maximise.
inline constexpr Qt::WindowFlags kDialogLikeFrame = Qt::Window | Qt::CustomizeWindowHint |
                                                    Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                    Qt::WindowCloseButtonHint;

} // namespace lc::gui
