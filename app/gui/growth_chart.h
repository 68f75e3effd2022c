// The follower count over time as a chart of its own painting (lighter than Qt Charts): the
// count as a line over a filled area, and below it the new followers (up) and the lost ones
// (down) of each day or week. The colours come from the palette and the change log's tones,
// so a dark theme reads as well as a light one; resting the pointer on a day or week says
// its figures.
#pragma once

#include "info/insight/growth.h"

#include <QWidget>

namespace lc::gui {

class GrowthChart : public QWidget {
    Q_OBJECT
public:
    explicit GrowthChart(QWidget* parent = nullptr);

    void set_series(GrowthSeries series);
    const GrowthSeries& series() const { return series_; }
    // The point under x (in widget coordinates), or -1.
    int point_at(int x) const;
    // "Week of 2027-03-01: 1,234 followers, +12 new, −3 lost"
    QString point_text(int index) const;

    QSize sizeHint() const override { return {480, 240}; }
    QSize minimumSizeHint() const override { return {240, 140}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect plot_rect() const;

    GrowthSeries series_;
};

} // namespace lc::gui
