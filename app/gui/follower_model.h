// The follower table of the info window as a Qt model: one row per follower the search
// leaves, columns position, login, follow date and comment. The rows are painted on demand,
// so sixty thousand followers cost no widget each.
#pragma once

#include "info/follower_table.h"

#include <QAbstractTableModel>

namespace lc::gui {

class FollowerModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PositionColumn, NameColumn, FollowedColumn, CommentColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // Fills the table with a copy of `list`; the search and the order stay.
    void assign(const foll_list& list);
    void set_filter(const QString& text);
    // The wave and young-account marks (tinted rows, said in the tool tip) and their filter.
    void set_marks(const Insight* insight);
    void set_mark_filter(MarkFilter filter);
    std::size_t marked(std::uint8_t mark) const { return table_.marked(mark); }
    // The comment of follower `name`, once it is stored.
    void set_comment_of(const std::string& name, const std::string& comment);

    std::size_t total() const { return table_.total(); }
    std::size_t shown() const { return table_.shown().size(); }
    // The login at `row` of the view; empty past the end.
    std::string name_at(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Column -1 (no sort indicator) is download order, as column 0 ascending is.
    void sort(int column, Qt::SortOrder order) override;

private:
    const FollowerRow* row_at(int row) const;
    QString marks_text(const FollowerRow& row) const;

    FollowerTable table_;
};

} // namespace lc::gui
