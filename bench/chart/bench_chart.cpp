// SPDX-License-Identifier: MIT
// Background repaint of the trend chart against the number of points, and the same points
// replotted by QCustomPlot in the same run.
//
//   bench_chart [--picture FILE]   FILE: also save a chart of a few hundred realistic readings

#include "DMMChart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The chart dock's share of the 1000 x 600 main window.
const QSize chartSize(600, 500);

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
    chart.setLeftMargin(88);
    chart.setBottomMargin(66);
    chart.setYTitle(QStringLiteral("Value"));
    chart.setXTitle(QStringLiteral("Date/Time"));
    chart.setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    chart.setDecimals(2);
    chart.resize(chartSize);
}

// Median milliseconds of `action`, repeated for about a quarter second (at least 5 times).
template <typename Action> double medianMs(Action action)
{
    std::vector<double> samples;
    QElapsedTimer total;
    total.start();
    while (samples.size() < 5 || (total.elapsed() < 250 && samples.size() < 500)) {
        QElapsedTimer t;
        t.start();
        action();
        samples.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double chartRepaintMs(const Series &s)
{
    DMMChart chart(nullptr);
    configure(chart);
    for (std::size_t i = 0; i < s.values.size(); ++i)
        chart.addPoint(QDateTime::fromMSecsSinceEpoch(s.msecs[i], Qt::UTC), s.values[i]);
    chart.grab();
    return medianMs([&] {
        // Marks the background dirty, as the record flow does with every reading.
        chart.setPrefixScaling(false);
        chart.grab();
    });
}

double customPlotReplotMs(const Series &s)
{
    QCustomPlot plot;
    plot.resize(chartSize);
    QVector<double> keys(int(s.values.size()));
    QVector<double> values(int(s.values.size()));
    for (std::size_t i = 0; i < s.values.size(); ++i) {
        keys[int(i)] = s.msecs[i] / 1000.0;
        values[int(i)] = s.values[i];
    }
    QCPGraph *graph = plot.addGraph();
    graph->setPen(QPen(QColor(250, 150, 0)));
    graph->setData(keys, values, true);
    plot.xAxis->setTicker(QSharedPointer<QCPAxisTickerDateTime>::create());
    plot.xAxis->setLabel(QStringLiteral("Date/Time"));
    plot.yAxis->setLabel(QStringLiteral("Value"));
    plot.rescaleAxes();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    plot.grab();
    return medianMs([&] {
        plot.replot(QCustomPlot::rpImmediateRefresh);
        plot.grab();
    });
}

bool savePicture(const QString &fileName)
{
    DMMChart chart(nullptr);
    configure(chart);
    chart.line(0)->setLabelFormatter([](int, const ChartPoint &p) {
        return QStringLiteral("%1: DCV %2 V")
            .arg(p.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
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

    std::printf("chart %d x %d, milliseconds per background repaint (median)\n", chartSize.width(),
                chartSize.height());
    std::printf("%10s %12s %12s %10s\n", "points", "DMMChart", "QCustomPlot", "QCP/ours");
    double at1K = 0.0;
    double at1M = 0.0;
    double qcpAt1M = 0.0;
    for (int count : {1000, 100000, 1000000}) {
        const Series s = makeSeries(count);
        const double ours = chartRepaintMs(s);
        const double theirs = customPlotReplotMs(s);
        std::printf("%10d %12.3f %12.3f %10.2f\n", count, ours, theirs, theirs / ours);
        if (count == 1000)
            at1K = ours;
        if (count == 1000000) {
            at1M = ours;
            qcpAt1M = theirs;
        }
    }
    const bool flat = at1M <= 5.0 * at1K;
    const bool faster = at1M < qcpAt1M;
    std::printf("target: repaint at 1M <= 5 x repaint at 1K: %.3f ms vs %.3f ms (x%.2f) %s\n", at1M,
                5.0 * at1K, at1M / at1K, flat ? "met" : "NOT met");
    std::printf("target: faster than QCustomPlot at 1M: %.3f ms vs %.3f ms %s\n", at1M, qcpAt1M,
                faster ? "met" : "NOT met");
    return flat && faster ? 0 : 1;
}
