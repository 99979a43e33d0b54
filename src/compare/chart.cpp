/*
 * Turns a list of comparison runs into one PNG: grouped bars when the runs share one number of
 * points, ratio lines when the sizes differ. drawChart rejects an empty list, picks the chart,
 * hands it to a view and saves what the view renders. Both chart builders first work out which
 * settings differ between the runs, so that labels name only those, and both round their log axes
 * outwards to powers of ten.
 */
#include "compare/chart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QValueAxis>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace {

// Which of k, rules, f and capacity take more than one value: only those name a run.
struct Varying {
    explicit Varying(const std::vector<RunResult> &runs)
    {
        // Sets drop duplicates, so a size above 1 means at least two different values; f is
        // compared exactly.
        std::set<int> ks;
        std::set<double> fs;
        std::set<qint64> capacities;
        std::set<FekmRules> ruleSets;
        for (const RunResult &r : runs) {
            ks.insert(r.settings.k);
            ruleSets.insert(r.settings.rules);
            fs.insert(r.settings.f);
            capacities.insert(r.settings.capacity);
        }
        k = ks.size() > 1;
        f = fs.size() > 1;
        capacity = capacities.size() > 1;
        rules = ruleSets.size() > 1;
    }
    // The k goes in when it varies or when nothing else does, so a name is never empty: runs that
    // differ only in f give "f 1.5", runs with equal settings give "k 8".
    QString name(const RunSettings &settings, const QString &separator) const
    {
        QStringList parts;
        if (k || !(f || capacity || rules))
            parts << QStringLiteral("k %1").arg(settings.k);
        if (rules)
            parts << QString::fromLatin1(rulesWord(settings.rules));
        if (f)
            parts << QStringLiteral("f %1").arg(settings.f);
        if (capacity)
            parts << (settings.capacity == 0 ? QStringLiteral("no limit")
                                             : QStringLiteral("cap %1").arg(settings.capacity));
        return parts.join(separator);
    }
    bool k, f, capacity, rules;
};

// The largest power of ten not above value, which must be positive for the logarithm: 45000 has a
// log10 of about 4.65, floored to 4, which gives 10000.
double floorPowerOfTen(double value)
{
    return std::pow(10.0, std::floor(std::log10(value)));
}

// The smallest power of ten not below value: 45000 gives 100000, while 1000 stays 1000.
double ceilPowerOfTen(double value)
{
    return std::pow(10.0, std::ceil(std::log10(value)));
}

// Needs at least one run, because the title takes its point count from the first; drawChart sees
// to that and to the count being the same for the others.
QChart *readsChart(const std::vector<RunResult> &runs)
{
    const Varying varying(runs);
    auto *kmeans = new QBarSet(QStringLiteral("K-means: points read"));
    auto *fekm = new QBarSet(QStringLiteral("FEKM: points read (full data + sample)"));
    QStringList categories;
    double low = 1e300, high = 1.0;
    // Each run adds one value to either bar set and one category, in the same order, because Qt
    // pairs bars and labels by position.
    for (const RunResult &r : runs) {
        const double a = double(r.kmeans.reads);
        const double b = double(r.fekm.reads + r.fekm.sampleReads);
        *kmeans << a;
        *fekm << b;
        low = std::min({low, a, b});
        high = std::max({high, a, b});
        // A run with this verdict has no final FEKM centres, so the label says so in place of a
        // ratio of unfinished work.
        const QString ratio = r.verdict == Verdict::BoundaryListFull
                                  ? QStringLiteral("list full")
                                  : QStringLiteral("ratio %1").arg(QString::number(r.readRatio, 'f', 1));
        categories << varying.name(r.settings, QStringLiteral(", ")) + QStringLiteral(": ") + ratio;
    }
    auto *series = new QBarSeries;
    series->append(kmeans);
    series->append(fekm);

    auto *chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(
        QStringLiteral("Points read per run, %1 points; the label gives K-means' reads over FEKM's")
            .arg(runs.front().points));
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsAngle(-60);
    auto *y = new QLogValueAxis;
    y->setBase(10);
    y->setLabelFormat(QStringLiteral("%.0e"));
    // A log axis cannot show 0, hence the floor of 1. Counts from 45000 to 3200000 give a range
    // from 10000 to just over 10000000; the small factor also keeps the range from being empty
    // when every count is 1.
    y->setRange(floorPowerOfTen(std::max(low, 1.0)), ceilPowerOfTen(high) * 1.0001);
    y->setTitleText(QStringLiteral("points read"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    return chart;
}

QChart *ratioChart(const std::vector<RunResult> &runs)
{
    const Varying varying(runs);
    auto *chart = new QChart;
    chart->setTitle(
        QStringLiteral("Read ratio (K-means' points read over FEKM's) against the number of points"));
    auto *x = new QLogValueAxis;
    x->setBase(10);
    x->setLabelFormat(QStringLiteral("%.0e"));
    x->setTitleText(QStringLiteral("points (N)"));
    auto *y = new QValueAxis;
    y->setTitleText(QStringLiteral("read ratio"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    // Per combination: a line through the runs that finished, and squares in the line's colour
    // where the boundary list overflowed.
    struct Combination {
        QLineSeries *line = nullptr;
        QScatterSeries *overflow = nullptr;
    };
    // The map is ordered, so combinations are visited by rising k, then f, then capacity, whatever
    // the order of the runs; colours, styles and legend entries follow that order.
    std::map<std::tuple<int, double, qint64, FekmRules>, Combination> combinations;
    double lowN = 1e300, highN = 1.0, highRatio = 1.0;
    bool anyOverflow = false;
    for (const RunResult &r : runs) {
        Combination &c =
            combinations[std::make_tuple(r.settings.k, r.settings.f, r.settings.capacity, r.settings.rules)];
        // A null line marks the first run of a combination. Both series are made even if one stays
        // empty, so the styling loop can use them without checks.
        if (!c.line) {
            c.line = new QLineSeries;
            c.line->setName(varying.name(r.settings, QStringLiteral(", ")));
            c.overflow = new QScatterSeries;
            c.overflow->setMarkerSize(11);
        }
        // Two decimals are all a label shows.
        const double ratio = std::round(r.readRatio * 100.0) / 100.0;
        if (r.verdict == Verdict::BoundaryListFull) {
            c.overflow->append(double(r.points), ratio);
            anyOverflow = true;
        } else {
            // A line series joins its points in the order they are appended, so the runs of one
            // combination should come by rising N.
            c.line->append(double(r.points), ratio);
        }
        // Overflowed runs count towards the ranges too, which keeps their markers inside the plot.
        lowN = std::min(lowN, double(r.points));
        highN = std::max(highN, double(r.points));
        highRatio = std::max(highRatio, r.readRatio);
    }
    // A colour per k, f and rule set, a line style and an overflow marker per capacity.
    static const QColor palette[] = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd,
                                     0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf};
    static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
    static const QScatterSeries::MarkerShape shapes[] = {
        QScatterSeries::MarkerShapeRectangle, QScatterSeries::MarkerShapeTriangle,
        QScatterSeries::MarkerShapeRotatedRectangle, QScatterSeries::MarkerShapeStar};
    std::map<std::tuple<int, double, FekmRules>, int> colourOf;
    std::map<qint64, int> styleOf;
    for (const auto &entry : combinations) {
        // emplace leaves a known key alone, so the numbers are consecutive in order of first
        // sight. With (k 8, no limit), (k 8, cap 500) and (k 16, no limit), otherwise equal, the
        // colours are 0, 0, 1 and the styles 0, 1, 0.
        colourOf.emplace(
            std::make_tuple(std::get<0>(entry.first), std::get<1>(entry.first), std::get<3>(entry.first)),
            int(colourOf.size()));
        styleOf.emplace(std::get<2>(entry.first), int(styleOf.size()));
    }
    const bool label = combinations.size() <= 6;
    for (auto &entry : combinations) {
        Combination &c = entry.second;
        // The remainder makes the colours repeat from the eleventh number on.
        const QColor colour =
            palette[colourOf[std::make_tuple(std::get<0>(entry.first), std::get<1>(entry.first),
                                             std::get<3>(entry.first))] %
                    std::size(palette)];
        // Styles repeat from the fifth capacity on; the same number picks the marker shape, so
        // both arrays must have equal length.
        const int style = styleOf[std::get<2>(entry.first)] % int(std::size(styles));
        QPen pen(colour, 2.0, styles[style]);
        c.line->setPen(pen);
        c.overflow->setMarkerShape(shapes[style]);
        c.line->setPointsVisible(true);
        if (label) {
            c.line->setPointLabelsVisible(true);
            c.line->setPointLabelsFormat(QStringLiteral("@yPoint"));
            // With clipping on, labels of points near the edge of the plot would be cut off.
            c.line->setPointLabelsClipping(false);
        }
        // addSeries must come first: attachAxis works only when series and axis are already in the
        // same chart. The chart then owns the series.
        for (QXYSeries *series : {static_cast<QXYSeries *>(c.line), static_cast<QXYSeries *>(c.overflow)}) {
            chart->addSeries(series);
            series->attachAxis(x);
            series->attachAxis(y);
        }
        c.line->setPen(pen); // adding a series to a chart gives it the theme's pen
        // Set after addSeries for the same reason as the pen.
        c.overflow->setColor(colour);
        c.overflow->setBorderColor(Qt::black);
        // The legend has a marker for the series only once it is in the chart. Hiding it leaves
        // one entry per combination.
        chart->legend()->markers(c.overflow).constFirst()->setVisible(false);
    }
    if (anyOverflow) {
        chart->setTitle(
            chart->title() +
            QStringLiteral("<br>markers: FEKM stopped on its boundary list (the ratio of what it had read)"));
    }
    // The extra factor keeps points off the frame: sizes from 100000 to 2000000 give about 67000
    // to 15000000.
    x->setRange(floorPowerOfTen(lowN) / 1.5, ceilPowerOfTen(highN) * 1.5);
    y->setRange(0.0, highRatio * 1.1);
    // This rounds the range that is already set, so it has to follow setRange.
    y->applyNiceNumbers();
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    return chart;
}

} // namespace

QString drawChart(const QString &path, const std::vector<RunResult> &runs)
{
    if (runs.empty())
        return QStringLiteral("--plot: no run to draw");
    std::set<qint64> sizes;
    for (const RunResult &r : runs)
        sizes.insert(r.points);
    QChart *chart = sizes.size() > 1 ? ratioChart(runs) : readsChart(runs);
    // The view is grabbed at once, so an animated chart would be caught before it is fully drawn.
    chart->setAnimationOptions(QChart::NoAnimation);

    QChartView view(chart); // owns the chart
    view.setRenderHint(QPainter::Antialiasing);
    // Bars need room per run: seven runs give 990 pixels, while six would give 870 and get the
    // minimum of 900.
    const int width = sizes.size() > 1 ? 1200 : std::max(900, 120 * int(runs.size()) + 150);
    view.resize(width, 650);
    // grab() renders the widget without showing it on screen.
    if (!view.grab().save(path, "PNG"))
        return QStringLiteral("--plot: cannot write %1").arg(path);
    return {};
}
