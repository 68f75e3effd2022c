// Window place and size as the settings hold them: the outer frame's position and size.
// Qt places a window by its frame but sizes it by its client area, and knows the frame only
// once the window is on the screen; this keeps the asked-for outer geometry until then.
#pragma once

#include "app/gui/window_place.h"
#include "app/main/main_view.h"

#include <QMargins>
#include <QRect>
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
        const bool first = !shown_;
        shown_ = true;
        if (!settled_ && requested_ && !margins(w).isNull())
            set(w, *requested_);
        if (first)
            fit_on_screen(w);
    }

private:
    // Once shown, the window has the size its controls really need (the style's frames, a
    // title bar): what that took past the screen's edge is moved back onto it.
    static void fit_on_screen(QWidget& w) {
        const QRect r = w.frameGeometry();
        const WindowGeometry now{r.x(), r.y(), r.width(), r.height()};
        const WindowGeometry fitted = clamp_to_screens(now, available_screens());
        if (fitted.left != now.left || fitted.top != now.top)
            w.move(fitted.left, fitted.top);
    }

    static QMargins margins(const QWidget& w) {
        const QWindow* handle = w.windowHandle();
        return handle && w.isVisible() ? handle->frameMargins() : QMargins();
    }

    std::optional<WindowGeometry> requested_;
    bool shown_ = false;
    bool settled_ = false;
};

// A frame with a title bar, the close button and the system menu; no minimise or maximise.
inline constexpr Qt::WindowFlags kDialogLikeFrame = Qt::Window | Qt::CustomizeWindowHint |
                                                    Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                    Qt::WindowCloseButtonHint;

} // namespace lc::gui
