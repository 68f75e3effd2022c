/*
 * Presents a FollowerTable to Qt's views. The table's shown() list maps a row of the view to a
 * follower's position in the table, and both cell data and logins are looked up through row_at,
 * which turns away rows out of range. A new list, filter or set of marks resets the model, while a
 * sort is a layout change that carries the persistent indexes along, so a selection survives it.
 */
#include "app/gui/follower_model.h"

#include "app/gui/widget_helpers.h"

#include <QColor>
#include <QStringList>
#include <vector>

namespace lc::gui {

void FollowerModel::assign(const foll_list& list) {
    beginResetModel();
    table_.assign(list);
    endResetModel();
}

void FollowerModel::set_filter(const QString& text) {
    beginResetModel();
    table_.set_filter(text.toStdString());
    endResetModel();
}

void FollowerModel::set_marks(const Insight* insight) {
    beginResetModel();
    table_.set_marks(insight);
    endResetModel();
}

void FollowerModel::set_mark_filter(MarkFilter filter) {
    beginResetModel();
    table_.set_mark_filter(filter);
    endResetModel();
}

// With both marks and a known date the text reads "Followed in a follow-bot wave; account made
// <date> (young)". The young mark is said only together with a date.
QString FollowerModel::marks_text(const FollowerRow& r) const {
    QStringList parts;
    if (r.marks & kMarkWave)
        parts << QStringLiteral("Followed in a follow-bot wave");
    if (r.created_at > 0)
        parts << QStringLiteral("account made %1%2")
                     .arg(qs(followed_at_text(r.created_at)),
                          (r.marks & kMarkYoung) ? QStringLiteral(" (young)") : QString());
    return parts.join(QStringLiteral("; "));
}

void FollowerModel::set_comment_of(const std::string& name, const std::string& comment) {
    const std::size_t at = table_.find(name);
    // find() answers total() for a login that is not in the table, and the comment is then
    // ignored.
    if (at == table_.total())
        return;
    table_.set_comment(at, comment);
    // `at` is a position in the table, not a row of the view, so the whole comment column is
    // announced instead of searching shown() for the row. With nothing shown there is no last row
    // to name.
    if (!table_.shown().empty())
        emit dataChanged(index(0, CommentColumn),
                         index(static_cast<int>(table_.shown().size()) - 1, CommentColumn),
                         {Qt::DisplayRole});
}

std::string FollowerModel::name_at(int row) const {
    const FollowerRow* r = row_at(row);
    return r ? r->name : std::string();
}

const FollowerRow* FollowerModel::row_at(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= table_.shown().size())
        return nullptr;
    return &table_.row(table_.shown()[static_cast<std::size_t>(row)]);
}

int FollowerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table_.shown().size());
}

int FollowerModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FollowerModel::data(const QModelIndex& index, int role) const {
    const FollowerRow* r = row_at(index.row());
    if (!r)
        return {};
    if (role == Qt::TextAlignmentRole && index.column() == PositionColumn)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // A tint that reads on light and dark themes alike: amber, mostly transparent.
    if (role == Qt::BackgroundRole && (r->marks & (kMarkWave | kMarkYoung)))
        return QColor(255, 160, 0, (r->marks & kMarkWave) ? 90 : 45);
    if (role == Qt::ToolTipRole && (r->marks != kMarkNone || r->created_at > 0)) {
        // Calls this method again for the cell's text; the display role skips this branch, so the
        // recursion ends after one step.
        const QString base = data(index, Qt::DisplayRole).toString();
        return base.isEmpty() ? marks_text(*r) : base + QStringLiteral("\n") + marks_text(*r);
    }
    // A tool tip still passes here when the follower has neither marks nor a creation date, and
    // then shows just the cell's text.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case PositionColumn:
        // The number comes from the table position, not the view row, so it stays with its
        // follower: position 0 shows as 1 wherever a sort puts it.
        return static_cast<qulonglong>(table_.shown()[static_cast<std::size_t>(index.row())] + 1);
    case NameColumn:
        return qs(r->name);
    case FollowedColumn:
        return qs(followed_at_text(r->followed_at));
    case CommentColumn:
        return qs(r->comment);
    default:
        break;
    }
    return {};
}

QVariant FollowerModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::ToolTipRole && section == PositionColumn)
        return QStringLiteral("Place in the download; click to go back to download order");
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case PositionColumn:
        return QStringLiteral("#");
    case NameColumn:
        return QStringLiteral("Login");
    case FollowedColumn:
        return QStringLiteral("Followed");
    case CommentColumn:
        return QStringLiteral("Comment");
    default:
        break;
    }
    return {};
}

void FollowerModel::sort(int column, Qt::SortOrder order) {
    // Stays as it is for the position column, for -1 and for any unknown column.
    FollowerColumn by = FollowerColumn::Position;
    switch (column) {
    case NameColumn:
        by = FollowerColumn::Name;
        break;
    case FollowedColumn:
        by = FollowerColumn::FollowedAt;
        break;
    case CommentColumn:
        by = FollowerColumn::Comment;
        break;
    default:
        break;
    }
    // Must come before the persistent indexes are read, because views and selection models may
    // create theirs in answer to this signal.
    emit layoutAboutToBeChanged();
    // The picked follower stays picked: persistent indexes follow their rows.
    const QModelIndexList before = persistentIndexList();
    // Rows lose their meaning in the sort, so each index is remembered by its follower's table
    // position. This relies on sort() reordering shown() and leaving those positions alone.
    std::vector<std::uint32_t> followers;
    followers.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before)
        followers.push_back(table_.shown()[static_cast<std::size_t>(i.row())]);
    // Column -1 ignores `order`: even with a descending order it gives the download order from the
    // first follower on.
    table_.sort(by, column < 0 || order == Qt::AscendingOrder);
    // The reverse of shown(): if follower 4 stood in row 0 and the sort puts it in row 2,
    // row_of[4] is 2 and its index moves there. Followers the search hides keep -1, for which
    // index() gives an invalid index.
    std::vector<int> row_of(table_.total(), -1);
    for (std::size_t row = 0; row < table_.shown().size(); ++row)
        row_of[table_.shown()[row]] = static_cast<int>(row);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(index(row_of[followers[static_cast<std::size_t>(i)]], before[i].column()));
    // Pairs the two lists by place, so `after` must have one entry for each of `before`, in the
    // same order, and the change must be made before layoutChanged tells the views to read again.
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

} // namespace lc::gui
