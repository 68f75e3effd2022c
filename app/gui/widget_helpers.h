// Small pieces shared by the two windows.
#pragma once

#include <QString>
#include <QStyledItemDelegate>
#include <exception>
#include <string_view>

namespace lc::gui {

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// List rows of a fixed height in pixels, as the form gives them.
class FixedRowHeight : public QStyledItemDelegate {
public:
    FixedRowHeight(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

// Runs the handler of a window event. An exception that escapes it goes to `show` with its
// text, or with nullptr when it carries none; nothing escapes, so the event loop goes on.
template <class Handler, class Show> void run_guarded(Handler&& handler, Show&& show) noexcept {
    try {
        try {
            handler();
        } catch (const std::exception& e) {
            show(e.what());
        } catch (...) {
            show(nullptr);
        }
    } catch (...) {
        // The dialog itself failed; nothing is left to show it with.
    }
}

} // namespace lc::gui
