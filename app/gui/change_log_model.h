// The change log of the info window as a Qt model: one row per line the kind filter shows,
// each marked by the colour and symbol of its kind.
#pragma once

#include "info/change_lines.h"

#include <QAbstractListModel>
#include <string>
#include <vector>

namespace lc::gui {

class ChangeLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The line as it stands in the log, without its mark.
    static constexpr int LineRole = Qt::UserRole;
    static constexpr int KindRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void set_text(std::string text);
    void set_filter(ChangeKindFilter filter);
    // Colours for the background the lines stand on.
    void set_dark_background(bool dark);

    // The lines shown, each with a line feed: what the log holds, less the kinds filtered out.
    QString shown_text() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void rebuild();

    std::string text_;
    std::vector<ChangeLine> lines_; // view text_
    std::vector<std::size_t> shown_;
    ChangeKindFilter filter_;
    bool dark_ = false;
};

} // namespace lc::gui
