// The modal dialogs of the windows, behind one interface so that tests can record them.
#pragma once

#include <QString>

class QWidget;

namespace lc::gui {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The error dialog: the message and an OK button. Window messages are handled while open.
    virtual void error(QWidget* parent, const QString& message) = 0;
};

// The real dialogs.
class MessageBoxDialogs : public Dialogs {
public:
    void error(QWidget* parent, const QString& message) override;
};

} // namespace lc::gui
