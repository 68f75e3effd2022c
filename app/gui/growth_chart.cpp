/*
 * Paints a follower history on a widget and answers which day or week lies under the pointer.
 * set_series stores the data and asks for a repaint; paintEvent later reads it and draws axis,
 * dates, count and change bars from scratch. A tool tip goes the other way: event turns the
 * pointer's x into an index through point_at, and point_text words that point. Painting and lookup
 * both start from plot_rect and give the points equal slots of its width, so a change to one
 * mapping must be made in the other too.
 */
#include "app/gui/growth_chart.h"

#include "app/gui/widget_helpers.h"
#include "info/change_lines.h"
#include "info/follower_table.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <ctime>

namespace lc::gui {

namespace {

// Formats the day in UTC, so the text does not depend on the machine's time zone. Ten characters
// and the terminator fit in the buffer.
QString day_text(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return QString::fromLatin1(text);
}

QColor tone(ChangeKind kind, bool dark) {
    ChangeColour c;
    change_colour(kind, dark, c);
    return {c.red, c.green, c.blue};
}

// A round step for an axis of `range`: 1, 2 or 5 times a power of ten.
std::int64_t nice_step(std::int64_t range, int lines) {
    // Whole division, held to at least 1 so that the search below starts from a positive step. For
    // a range of 1000 and 4 lines rough is 250, the loop stops at 100, and 500 is the first
    // multiple that reaches it.
    const std::int64_t rough = std::max<std::int64_t>(1, range / std::max(1, lines));
    std::int64_t step = 1;
    while (step * 10 <= rough)
        step *= 10;
    for (std::int64_t m : {1, 2, 5, 10})
        if (step * m >= rough)
            return step * m;
    return step * 10;
}

} // namespace

GrowthChart::GrowthChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GROWTH"));
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole widget before
    // anything else, also when there is no data.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GrowthChart::set_series(GrowthSeries series) {
    series_ = std::move(series);
    update();
}

// The margins follow the font: the left one holds a six-digit axis number, the top one half a line
// for the number at the highest grid line, the bottom one the dates.
QRect GrowthChart::plot_rect() const {
    const QFontMetrics m = fontMetrics();
    const int left = m.horizontalAdvance(QStringLiteral("000,000")) + 10;
    return rect().adjusted(left, m.height() / 2 + 4, -10, -(m.height() + 8));
}

int GrowthChart::point_at(int x) const {
    const QRect plot = plot_rect();
    const auto n = static_cast<int>(series_.points.size());
    if (n == 0 || x < plot.left() || x > plot.right())
        return -1;
    // The inverse of x_of in paintEvent. With 8 points on 400 pixels a slot is 50 wide, so an
    // offset of 125 gives 125 * 8 / 400 = 2.
    return std::clamp((x - plot.left()) * n / std::max(1, plot.width()), 0, n - 1);
}

QString GrowthChart::point_text(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= series_.points.size())
        return {};
    const GrowthPoint& p = series_.points[static_cast<std::size_t>(index)];
    // The first arg call fills %1 to %3 together; the later ones each take the lowest number left,
    // so gained must come before lost. A negative count is shown as 0, as the cast to an unsigned
    // type would make it huge.
    return QStringLiteral("%1 %2: %3 followers, +%4 new, \u2212%5 lost")
        .arg(series_.step == GrowthStep::Week ? QStringLiteral("Week of") : QStringLiteral("Day"),
             day_text(p.start),
             qs(grouped_number(static_cast<std::size_t>(std::max<std::int64_t>(0, p.count)))))
        .arg(p.gained)
        .arg(p.lost);
}

bool GrowthChart::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        // Outside the plot point_at gives -1, which point_text turns into an empty text, and that
        // hides the tip.
        const QString text = point_text(point_at(help->pos().x()));
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(e);
}

void GrowthChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette pal = palette();
    const QColor base = pal.color(QPalette::Base);
    const bool dark = is_dark(base.red(), base.green(), base.blue());
    p.fillRect(rect(), base);
    const QColor text = pal.color(QPalette::Text);
    QColor grid = text;
    grid.setAlpha(40);
    const QRect plot = plot_rect();
    const auto& pts = series_.points;
    if (pts.empty() || plot.width() < 10 || plot.height() < 20) {
        p.setPen(text);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No follow dates to draw yet"));
        return;
    }
    // The count above, new and lost in a band below it, a quarter of the height.
    const int band = plot.height() / 4;
    // Leaves 6 pixels free between the count and the band of changes.
    const QRect count_rect(plot.left(), plot.top(), plot.width(), plot.height() - band - 6);
    const QRect change_rect(plot.left(), plot.bottom() - band + 1, plot.width(), band);

    std::int64_t low = pts.front().count;
    std::int64_t high = low;
    // Starts at 1 because the bar heights are divided by it, even if nobody came or left.
    std::int64_t most_change = 1;
    for (const GrowthPoint& g : pts) {
        low = std::min(low, g.count);
        high = std::max(high, g.count);
        most_change = std::max({most_change, g.gained, g.lost});
    }
    // From a round value under the lowest count: a chart of 61,600 need not start at 0.
    const std::int64_t step = nice_step(std::max<std::int64_t>(high - low, 4), 4);
    low = std::max<std::int64_t>(0, low / step * step);
    // Rounds up to a whole step. Counts from 61,640 to 62,130 give a step of 200 and an axis from
    // 61,600 to 62,200. A flat count on a round value would leave high equal to low, and y_of
    // would divide by zero; one extra step prevents that.
    high = std::max(low + step, (high + step - 1) / step * step);
    const auto n = static_cast<double>(pts.size());
    const auto x_of = [&](double i) {
        return plot.left() + i * plot.width() / n;
    };
    const auto y_of = [&](std::int64_t v) {
        return count_rect.bottom() -
               static_cast<double>(v - low) * count_rect.height() / static_cast<double>(high - low);
    };

    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(font());
    const QFontMetrics m = fontMetrics();
    for (std::int64_t v = low; v <= high; v += step) {
        const int y = static_cast<int>(y_of(v));
        p.setPen(grid);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(text);
        p.drawText(QRect(0, y - m.height() / 2, plot.left() - 6, m.height()),
                   Qt::AlignRight | Qt::AlignVCenter,
                   qs(grouped_number(static_cast<std::size_t>(v))));
    }
    // Dates under the plot: the first, the last and a few between.
    const int labels =
        std::clamp(plot.width() / (m.horizontalAdvance(QStringLiteral("0000-00-00")) * 2), 1, 6);
    p.setPen(text);
    for (int k = 0; k <= labels; ++k) {
        // Spreads labels + 1 dates evenly over the indexes: 8 points and 4 labels give 0, 1, 3, 5
        // and 7. With few points an index repeats and is drawn again in the same place.
        const auto i = static_cast<std::size_t>(std::min(n - 1, k * (n - 1) / labels));
        const QString label = day_text(pts[i].start);
        const int x = static_cast<int>(x_of(static_cast<double>(i) + 0.5));
        const int w = m.horizontalAdvance(label);
        // Centred on its grid line, but moved inwards where the first or last date would stick
        // out.
        const int left = std::clamp(x - w / 2, plot.left() - 4, rect().right() - w - 2);
        p.drawText(left, plot.bottom() + m.ascent() + 4, label);
        p.setPen(grid);
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(text);
    }

    // The count: an area under a line in the palette's highlight.
    QColor line = pal.color(QPalette::Highlight);
    if (dark)
        line = line.lighter(140);
    QColor fill = line;
    fill.setAlpha(60);
    QPainterPath path;
    path.moveTo(x_of(0), count_rect.bottom());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // Two corners per point make a flat stair across its slot; the jump to the next count is
        // upright, not sloped.
        path.lineTo(x_of(static_cast<double>(i)), y_of(pts[i].count));
        path.lineTo(x_of(static_cast<double>(i + 1)), y_of(pts[i].count));
    }
    path.lineTo(x_of(n), count_rect.bottom());
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(path, fill);
    // A separate path without the baseline and sides, which the pen would otherwise outline.
    QPainterPath top;
    top.moveTo(x_of(0), y_of(pts.front().count));
    for (std::size_t i = 0; i < pts.size(); ++i) {
        top.lineTo(x_of(static_cast<double>(i)), y_of(pts[i].count));
        top.lineTo(x_of(static_cast<double>(i + 1)), y_of(pts[i].count));
    }
    p.setPen(QPen(line, 2));
    p.drawPath(top);

    // New up, lost down from the band's middle; each bar at least a pixel wide.
    p.setRenderHint(QPainter::Antialiasing, false);
    const int middle = change_rect.top() + change_rect.height() / 2;
    const double half = change_rect.height() / 2.0 - 1;
    p.setPen(grid);
    p.drawLine(plot.left(), middle, plot.right(), middle);
    const QColor gained = tone(ChangeKind::New, dark);
    const QColor lost = tone(ChangeKind::Lost, dark);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const int x0 = static_cast<int>(x_of(static_cast<double>(i)));
        // One pixel is left free between neighbours where slots are wide enough.
        const int w = std::max(1, static_cast<int>(x_of(static_cast<double>(i + 1))) - x0 - 1);
        if (pts[i].gained > 0) {
            // New and lost share one scale, so their bars can be compared; a small change still
            // shows as one pixel.
            const int h = std::max(1, static_cast<int>(half * static_cast<double>(pts[i].gained) /
                                                       static_cast<double>(most_change)));
            p.fillRect(x0, middle - h, w, h, gained);
        }
        if (pts[i].lost > 0) {
            const int h = std::max(1, static_cast<int>(half * static_cast<double>(pts[i].lost) /
                                                       static_cast<double>(most_change)));
            // Starts one pixel lower to keep the middle line visible.
            p.fillRect(x0, middle + 1, w, h, lost);
        }
    }
    p.setPen(text);
    p.drawText(QRect(2, change_rect.top(), plot.left() - 8, change_rect.height()),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("+%1\n\u2212%1").arg(most_change));
}

} // namespace lc::gui
