// The info window: the followers of the channel as the latest start-up sequence downloaded
// them, the user id and comment of the one picked, storing that comment, and the change log.
// It holds no data of its own: it shows and changes the main window's state.
#pragma once

#include "app/gui/window_frame.h"
#include "app/main_view.h"

#include <QWidget>

class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;
class QWindow;

namespace lc {
class MainState;
}

class TFormINFO : public QWidget {
    Q_OBJECT
public:
    // Created after the main window, whose state holds the settings it reads.
    explicit TFormINFO(lc::MainState& mainwin, QWidget* parent = nullptr);

    lc::WindowGeometry outer_geometry() const { return frame_.get(*this); }

    // The handlers (also what the events run).
    void FormActivate();
    void LB_FOLLOWERClick();
    void BEMERKUNGChange();
    void SAVEClick();

    // Components, under the names of the form.
    QFrame* INFO_TOP = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* INFO_CHANNELNAME = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* FOLLOWER = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* VIEWERANZ = nullptr;
    QFrame* PanelLeft = nullptr;
    QLabel* PanelLeftTop = nullptr;
    QListWidget* LB_FOLLOWER = nullptr;
    QFrame* PanelRight = nullptr;
    QFrame* PanelRightTop = nullptr;
    QLabel* Label7 = nullptr; // "Userinfo"
    QFrame* PanelUserData = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* USERNAME = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* ID = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* BEMERKUNG = nullptr;
    QPushButton* SAVE = nullptr;
    QFrame* PanelRightBottom = nullptr;
    QLabel* PanelRightBottomTop = nullptr;
    QTextEdit* CHANGES = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void create_components();
    void FormCreate();
    void focus_window_changed(QWindow* window);
    template <class Handler> void guarded(Handler&& handler) noexcept;

    lc::MainState& mainwin_;
    lc::gui::WindowFrame frame_;
    // The window became active since another window of the program was, or since it was
    // hidden: the next activation is one the form reports.
    bool activation_due_ = true;
};
