/*
 * Keeps the log text, the lines parsed from it and the positions of the lines the kind filter lets
 * through. A row of the view indexes those positions, and the position found there indexes the
 * parsed lines. A new text is parsed again while a new filter only rebuilds the positions; both
 * happen inside a model reset.
 */
#include "app/gui/change_log_model.h"

#include "app/gui/widget_helpers.h"

#include <QBrush>
#include <QColor>

namespace lc::gui {

void ChangeLogModel::set_text(std::string text) {
    beginResetModel();
    text_ = std::move(text);
    // The parsed lines view text_, so the text must be in its final place before parsing;
    // replacing it later without parsing again would leave them dangling.
    lines_ = parse_change_log(text_);
    rebuild();
    endResetModel();
}

void ChangeLogModel::set_filter(ChangeKindFilter filter) {
    beginResetModel();
    filter_ = filter;
    rebuild();
    endResetModel();
}

void ChangeLogModel::set_dark_background(bool dark) {
    if (dark == dark_)
        return;
    dark_ = dark;
    // With no rows the last index would be row -1, so nothing is announced.
    if (!shown_.empty())
        emit dataChanged(index(0), index(static_cast<int>(shown_.size()) - 1),
                         {Qt::ForegroundRole});
}

void ChangeLogModel::rebuild() {
    shown_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (filter_.shows(lines_[i].kind))
            shown_.push_back(i);
}

QString ChangeLogModel::shown_text() const {
    QString out;
    for (std::size_t i : shown_)
        out += qs(lines_[i].text) + QLatin1Char('\n');
    return out;
}

int ChangeLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant ChangeLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= shown_.size())
        return {};
    const ChangeLine& line = lines_[shown_[static_cast<std::size_t>(index.row())]];
    switch (role) {
    case Qt::DisplayRole:
        return qs(change_symbol(line.kind)) + qs(line.text);
    case LineRole:
        return qs(line.text);
    case KindRole:
        return static_cast<int>(line.kind);
    case Qt::ForegroundRole: {
        ChangeColour c;
        // A kind without a colour yields an empty value, which leaves the text in the view's own
        // colour.
        if (!change_colour(line.kind, dark_, c))
            return {};
        return QBrush(QColor(c.red, c.green, c.blue));
    }
    default:
        break;
    }
    return {};
}

} // namespace lc::gui
