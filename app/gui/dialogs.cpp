/*
 * Shows an error in a modal message box and returns once it is closed.
 */
#include "app/gui/dialogs.h"

#include <QMessageBox>

namespace lc::gui {

void MessageBoxDialogs::error(QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, QStringLiteral("Lumacast"), message);
}

} // namespace lc::gui
