/*
 * Places the window from the INFO section of the settings when it is built, then passes each show,
 * move and resize on to frame_, which outer_geometry() reads.
 */
#include "info/info.h"

#include "app/main_state.h"

TFormINFO::TFormINFO(lc::MainState& mainwin, QWidget* parent)
    : QWidget(parent, lc::gui::kDialogLikeFrame), mainwin_(mainwin) {
    setObjectName(QStringLiteral("FormINFO"));
    setWindowTitle(QStringLiteral("Info"));
    setFont(lc::gui::window_font());
    FormCreate();
}

void TFormINFO::FormCreate() {
    lc::WindowGeometry g{300, 0, 828, 740};
    // Without settings the window opens at the defaults in g; the fallbacks below repeat them, so
    // change both together.
    if (mainwin_.settings) {
        const lc::IniFile& s = *mainwin_.settings;
        g.left = s.ReadInteger("INFO", "left", 300);
        g.top = s.ReadInteger("INFO", "top", 0);
        g.width = s.ReadInteger("INFO", "width", 828);
        g.height = s.ReadInteger("INFO", "height", 740);
    }
    frame_.set(*this, g);
}

void TFormINFO::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    frame_.update(*this);
}

void TFormINFO::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    frame_.update(*this);
}

void TFormINFO::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frame_.update(*this);
}
