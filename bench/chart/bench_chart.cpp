// SPDX-License-Identifier: MIT
// Background repaint of the trend chart against the number of points, and the same points
// replotted by QCustomPlot in the same run: once as each is configured by default, once on
// equal terms (no antialiasing, the same y range and plot area, the same pen width). Every
// chart stays alive and they are sampled in turn, round after round, so a drift of the
// machine's speed hits all of them alike; ratios are taken within each round.
//
//   bench_chart [--picture FILE] [--rounds N]
//     FILE: also save a chart of a few hundred realistic readings
//     N: rounds of samples (default 25)

#include "DMMChart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <qcustomplot.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The chart dock's share of the 1000 x 600 main window.
const QSize chartSize(600, 500);
const int leftMargin = 88;
const int bottomMargin = 66;

struct Series
{
    std::vector<qint64> msecs;
    std::vector<double> values;
};

// A noisy drifting mains voltage, one reading per second.
Series makeSeries(int count)
{
    Series s;
    s.msecs.reserve(std::size_t(count));
    s.values.reserve(std::size_t(count));
    QRandomGenerator random(7);
    const qint64 start = QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
    double drift = 0.0;
    for (int i = 0; i < count; ++i) {
        drift += (random.bounded(2.0) - 1.0) * 0.05;
        s.msecs.push_back(start + qint64(i) * 1000);
        s.values.push_back(230.0 + 3.0 * std::sin(i / 5000.0) + drift +
                           (random.bounded(2.0) - 1.0));
    }
    return s;
}

void configure(DMMChart &chart)
{
    chart.setLeftMargin(leftMargin);
    chart.setBottomMargin(bottomMargin);
    chart.setYTitle(QStringLiteral("Value"));
    chart.setXTitle(QStringLiteral("Date/Time"));
    chart.setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    chart.setDecimals(2);
    chart.resize(chartSize);
}

// Resident set size of this process.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0.0;
}

// UTC and local times are kept in the QDateTime itself; a time with an offset from UTC (as
// Import reads a file's local times) allocates its own private part.
std::unique_ptr<DMMChart> makeChart(const Series &s, Qt::TimeSpec spec = Qt::UTC)
{
    auto chart = std::make_unique<DMMChart>(nullptr);
    configure(*chart);
    for (std::size_t i = 0; i < s.values.size(); ++i)
        chart->addPoint(QDateTime::fromMSecsSinceEpoch(s.msecs[i], spec, 3600), s.values[i]);
    return chart;
}

// The processor's name, which the figures belong with.
QByteArray cpuModel()
{
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("model name"))
                return line.mid(line.indexOf(':') + 1).trimmed();
        }
    }
    return "unknown";
}

double bytesPerPoint(const Series &s, Qt::TimeSpec spec)
{
    const double before = residentBytes();
    const std::unique_ptr<DMMChart> chart = makeChart(s, spec);
    return (residentBytes() - before) / double(s.values.size());
}

void repaint(DMMChart &chart)
{
    // Marks the background dirty, as the record flow does with every reading.
    chart.setPrefixScaling(false);
    chart.grab();
}

std::unique_ptr<QCustomPlot> makePlot(const Series &s)
{
    auto plot = std::make_unique<QCustomPlot>();
    plot->resize(chartSize);
    QVector<double> keys(int(s.values.size()));
    QVector<double> values(int(s.values.size()));
    for (std::size_t i = 0; i < s.values.size(); ++i) {
        keys[int(i)] = s.msecs[i] / 1000.0;
        values[int(i)] = s.values[i];
    }
    QCPGraph *graph = plot->addGraph();
    graph->setPen(QPen(QColor(250, 150, 0), 1));
    graph->setData(keys, values, true);
    plot->xAxis->setTicker(QSharedPointer<QCPAxisTickerDateTime>::create());
    plot->xAxis->setLabel(QStringLiteral("Date/Time"));
    plot->yAxis->setLabel(QStringLiteral("Value"));
    plot->rescaleAxes();
    return plot;
}

// The values at the top and the bottom of DMMChart's plot area (the y range it shows).
QCPRange shownRange(const DMMChart &chart)
{
    const ChartScale &scale = chart.scale();
    const QRect area = chart.plotRect();
    return QCPRange((scale.baseline - area.bottom()) / scale.yPixelsPerUnit,
                    (scale.baseline - area.top()) / scale.yPixelsPerUnit);
}

// What the equal-terms comparison changes: no antialiasing anywhere, the y range and the plot
// area of the DMMChart beside it.
void putOnEqualTerms(QCustomPlot &plot, const DMMChart &chart)
{
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.yAxis->setRange(shownRange(chart));
    const QRect area = chart.plotRect();
    plot.axisRect()->setAutoMargins(QCP::msNone);
    plot.axisRect()->setMargins(QMargins(area.left(), area.top(),
                                         chartSize.width() - area.right() - 1,
                                         chartSize.height() - area.bottom() - 1));
}

void replot(QCustomPlot &plot)
{
    plot.replot(QCustomPlot::rpImmediateRefresh);
    plot.grab();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

double timedMs(const std::function<void()> &action)
{
    QElapsedTimer t;
    t.start();
    action();
    return t.nsecsElapsed() / 1e6;
}

const char *onOff(bool on)
{
    return on ? "on" : "off";
}

bool savePicture(const QString &fileName)
{
    DMMChart chart(nullptr);
    configure(chart);
    chart.line(0)->setLabelFormatter([](int, const ChartPoint &p) {
        return QStringLiteral("%1: DCV %2 V")
            .arg(p.time().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
            .arg(p.value, 0, 'f', 3);
    });
    // A 12 V battery under load: slow sag, a load step and reading noise.
    QRandomGenerator random(3);
    const QDateTime start(QDate(2024, 3, 1), QTime(10, 15, 0));
    for (int i = 0; i < 400; ++i) {
        double v = 12.6 - 0.0015 * i - (i >= 150 && i < 260 ? 0.35 : 0.0);
        v += (random.bounded(2.0) - 1.0) * 0.02;
        chart.addPoint(start.addSecs(i), v);
    }
    chart.show();
    chart.grab();
    const QPoint hover = chart.plotRect().topLeft() + QPoint(chart.plotRect().width() * 2 / 3, 50);
    QMouseEvent move(QEvent::MouseMove, hover, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
    return chart.saveImage(fileName);
}

// The charts of one size and their samples.
struct Case
{
    int count = 0;
    std::unique_ptr<DMMChart> chart;
    std::unique_ptr<QCustomPlot> plotDefault;
    std::unique_ptr<QCustomPlot> plotEqual;
    std::vector<double> oursMs, defaultMs, equalMs;
    std::vector<double> defaultRatio, equalRatio; // QCustomPlot / DMMChart within a round
    std::vector<double> againstFirst;             // DMMChart / DMMChart at the first size
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QStringList args = app.arguments();
    const int pictureArg = int(args.indexOf(QStringLiteral("--picture")));
    if (pictureArg > 0 && pictureArg + 1 < args.size()) {
        const bool saved = savePicture(args[pictureArg + 1]);
        std::printf("picture %s: %s\n", qPrintable(args[pictureArg + 1]),
                    saved ? "saved" : "NOT saved");
    }
    int rounds = 25;
    const int roundsArg = int(args.indexOf(QStringLiteral("--rounds")));
    if (roundsArg > 0 && roundsArg + 1 < args.size())
        rounds = std::max(1, args[roundsArg + 1].toInt());

    const int counts[] = {1000, 100000, 1000000, 10000000};
    // Memory first, while the heap holds nothing of the charts to reuse.
    const double bytesUtc = bytesPerPoint(makeSeries(counts[3]), Qt::UTC);
    const double bytesOffset = bytesPerPoint(makeSeries(counts[2]), Qt::OffsetFromUTC);

    std::vector<Case> cases;
    for (int count : counts) {
        Case c;
        c.count = count;
        {
            const Series s = makeSeries(count);
            c.chart = makeChart(s);
            repaint(*c.chart);
            c.plotDefault = makePlot(s);
            c.plotEqual = makePlot(s);
        }
        putOnEqualTerms(*c.plotEqual, *c.chart);
        replot(*c.plotDefault);
        replot(*c.plotEqual);
        cases.push_back(std::move(c));
    }

    // Samples in turn; every other round backwards, so no chart always follows the same one.
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> ours(cases.size()), plain(cases.size()), equal(cases.size());
        for (std::size_t n = 0; n < cases.size(); ++n) {
            Case &c = cases[round % 2 ? cases.size() - 1 - n : n];
            const std::size_t i = std::size_t(&c - cases.data());
            ours[i] = timedMs([&] { repaint(*c.chart); });
            plain[i] = timedMs([&] { replot(*c.plotDefault); });
            equal[i] = timedMs([&] { replot(*c.plotEqual); });
        }
        for (std::size_t i = 0; i < cases.size(); ++i) {
            Case &c = cases[i];
            c.oursMs.push_back(ours[i]);
            c.defaultMs.push_back(plain[i]);
            c.equalMs.push_back(equal[i]);
            c.defaultRatio.push_back(plain[i] / ours[i]);
            c.equalRatio.push_back(equal[i] / ours[i]);
            c.againstFirst.push_back(ours[i] / ours[0]);
        }
    }

    // What each draws with, read from the objects themselves.
    QPixmap probe(1, 1);
    QPainter probePainter(&probe);
    const QPainter::RenderHints hints = probePainter.renderHints();
    probePainter.setPen(QColor(250, 150, 0)); // as the chart sets its line colour
    const double chartPenWidth = probePainter.pen().widthF();
    probePainter.end();
    const QCustomPlot &plain = *cases.front().plotDefault;
    const QCPGraph *graph = plain.graph(0);
    std::printf("chart %d x %d, milliseconds per background repaint, median of %d rounds; all "
                "charts alive at once, sampled in turn; CPU: %s\n",
                chartSize.width(), chartSize.height(), rounds, cpuModel().constData());
    std::printf("DMMChart: QPainter defaults (antialiasing %s, text antialiasing %s), pen width "
                "%.0f, y range from zero to the data\n",
                onOff(hints.testFlag(QPainter::Antialiasing)),
                onOff(hints.testFlag(QPainter::TextAntialiasing)), chartPenWidth);
    std::printf("QCustomPlot by default: antialiasing of the graph %s, the axes %s, the grid %s "
                "(elements forced off: %s), pen width %.0f, adaptive sampling %s, y range rescaled "
                "to the data\n",
                onOff(graph->antialiased()), onOff(plain.xAxis->antialiased()),
                onOff(plain.xAxis->grid()->antialiased()),
                plain.notAntialiasedElements() ? "some" : "none", graph->pen().widthF(),
                onOff(graph->adaptiveSampling()));
    std::printf("QCustomPlot on equal terms: antialiasing off for all elements, DMMChart's y range "
                "and plot area (%d x %d), pen width 1\n",
                cases.front().chart->plotRect().width(), cases.front().chart->plotRect().height());
    std::printf("%10s %10s %16s %14s %8s %14s %8s\n", "points", "DMMChart", "y range",
                "QCP default", "QCP/ours", "QCP equal", "QCP/ours");
    for (const Case &c : cases) {
        const QCPRange shown = shownRange(*c.chart);
        std::printf("%10d %10.3f %7.1f..%-7.1f %14.3f %8.2f %14.3f %8.2f\n", c.count,
                    median(c.oursMs), shown.lower, shown.upper, median(c.defaultMs),
                    median(c.defaultRatio), median(c.equalMs), median(c.equalRatio));
    }
    std::printf("(QCP/ours: median of the ratios within each round; QCustomPlot's default y range "
                "is the data's own, e.g. %.1f..%.1f at %d points)\n",
                plain.yAxis->range().lower, plain.yAxis->range().upper, cases.front().count);

    const Case &at1K = cases[0];
    const Case &at1M = cases[2];
    const Case &at10M = cases[3];
    const double ratio1M = median(at1M.againstFirst);
    const double ratio10M = median(at10M.againstFirst);
    const bool flat1M = ratio1M <= 5.0;
    const bool flat10M = ratio10M <= 2.0;
    const bool faster = median(at1M.defaultRatio) > 1.0;
    const bool equal1K = median(at1K.equalRatio) >= 1.0;
    const bool equal1M = median(at1M.equalRatio) >= 5.0;
    std::printf("target: repaint at 10M <= 2 x repaint at 1K: %.3f ms vs %.3f ms, x%.2f %s\n",
                median(at10M.oursMs), median(at1K.oursMs), ratio10M, flat10M ? "met" : "NOT met");
    std::printf("target: repaint at 1M <= 5 x repaint at 1K: %.3f ms vs %.3f ms, x%.2f %s\n",
                median(at1M.oursMs), median(at1K.oursMs), ratio1M, flat1M ? "met" : "NOT met");
    std::printf("target: faster than QCustomPlot (default) at 1M: %.3f ms vs %.3f ms %s\n",
                median(at1M.oursMs), median(at1M.defaultMs), faster ? "met" : "NOT met");
    std::printf("target: on equal terms, QCustomPlot / ours >= 1 at 1K: %.3f ms vs %.3f ms, "
                "x%.2f %s\n",
                median(at1K.equalMs), median(at1K.oursMs), median(at1K.equalRatio),
                equal1K ? "met" : "NOT met");
    std::printf("target: on equal terms, QCustomPlot / ours >= 5 at 1M: %.3f ms vs %.3f ms, "
                "x%.2f %s\n",
                median(at1M.equalMs), median(at1M.oursMs), median(at1M.equalRatio),
                equal1M ? "met" : "NOT met");
    std::printf("on equal terms at 10M: %.3f ms vs %.3f ms (QCP/ours %.2f)\n",
                median(at10M.equalMs), median(at10M.oursMs), median(at10M.equalRatio));
    std::printf("memory: DMMChart with %d points: %.1f bytes per point by RSS growth (a point "
                "holds %zu bytes, its extremes tree about %.1f more; target for the whole program: "
                "<= 64 per reading)\n",
                counts[3], bytesUtc, sizeof(ChartPoint),
                double(sizeof(MinMaxTree::Extremes)) / (MinMaxTree::Fanout - 1));
    std::printf("memory: DMMChart with %d points whose times carry an offset from UTC (as Import "
                "reads them): %.1f bytes per point\n",
                counts[2], bytesOffset);
    return flat1M && flat10M && faster && equal1K && equal1M ? 0 : 1;
}
