// The info window: the followers of the channel with their comments, and the change log.
// For now an empty window that keeps its place and size in the settings file.
#pragma once

#include "app/gui/window_frame.h"
#include "app/main_view.h"

#include <QWidget>

namespace lc {
class MainState;
}

class TFormINFO : public QWidget {
    Q_OBJECT
public:
    // Created after the main window, whose state holds the settings it reads.
    explicit TFormINFO(lc::MainState& mainwin, QWidget* parent = nullptr);

    lc::WindowGeometry outer_geometry() const { return frame_.get(*this); }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();

    lc::MainState& mainwin_;
    lc::gui::WindowFrame frame_;
};
