// Small pieces shared by the two windows.
#pragma once

#include <QLabel>
#include <QResizeEvent>
#include <QString>
#include <QStyledItemDelegate>
#include <algorithm>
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

// A label that shows as much of its text as its width holds, cut with an ellipsis, and the
// whole text as its tool tip when it is cut; a wider label shows more at once.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void set_whole_text(const QString& text) {
        whole_ = text;
        fit();
    }
    const QString& whole_text() const { return whole_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit() {
        const int room = contentsRect().width() - 2 * margin() - std::max(0, indent());
        const QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, room);
        setText(shown);
        setToolTip(shown == whole_ ? QString() : whole_);
    }

    QString whole_;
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
