// SPDX-License-Identifier: MIT
#include "DataModel.h"
#include "DmmData.h"
#include "GeneratedTable.h"
#include "RecordFormat.h"
#include "RecordTable.h"
#include "TablePrinter.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Rows are timed one second apart from 09:00:00 and carry a text of their own, "row 1", "row 2"
// and so on, counted from 1. A test can therefore tell from a page's texts which rows it holds:
// with 37 rows a page, "row 38" opens page 2.
void fill(DataModel &model, int rows)
{
    for (int i = 0; i < rows; ++i) {
        model.appendRecord(textReading(QDateTime(QDate(2026, 3, 14), QTime(9, 0).addSecs(i)),
                                       QStringLiteral("row %1").arg(i + 1), QStringLiteral("6.000"),
                                       QStringLiteral("1.234"), QStringLiteral("V")));
    }
}

// What reached the device, page by page.
struct Page
{
    QStringList texts;
    QList<QLineF> lines;
};

// Keeps text and lines in lists instead of drawing them. It claims every painter feature, so
// QPainter hands its calls over directly rather than emulating what an engine lacks. Whatever
// arrives belongs to the last page in the list, so the order of page breaks and drawing calls
// decides where an item is counted.
class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // QPainter calls this when it is opened on the device. The page appended here is what makes
    // pages.last() valid in the drawing calls, and it is the first page, so newPage() is needed
    // only between pages.
    bool begin(QPaintDevice *) override
    {
        pages.append(Page());
        return true;
    }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    // One call adds one string, so a test can look for the whole text of a cell. The position is
    // dropped; only the order of drawing is kept.
    void drawTextItem(const QPointF &, const QTextItem &item) override
    {
        pages.last().texts.append(item.text());
    }
    // Integer lines are converted to floating point and share one list with the overload below, so
    // a check need not care which of the two the painter used.
    void drawLines(const QLine *lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            pages.last().lines.append(QLineF(lines[i]));
    }
    void drawLines(const QLineF *lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            pages.last().lines.append(lines[i]);
    }
    // Polygons leave no trace, so the list of lines holds only what came through drawLines.
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }

    QList<Page> pages;
};

// A paint device of a fixed pixel size at 96 dpi that lends its engine to a painter and gives out
// the recorded pages afterwards. Its size only feeds the metrics; nothing is clipped to it.
class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(const QSize &size) : m_size(size) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    void newPage() { m_engine.pages.append(Page()); }
    const QList<Page> &pages() const { return m_engine.pages; }

protected:
    // QPainter and QFontMetrics read size and resolution here, so these answers decide the font's
    // pixel height and with it the row height. Millimetres are pixels * 25.4 / 96, written in
    // integers as 254 / 960: 710 pixels give 187 mm, truncated.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        // Qt divides this value by the same scale to get the fractional pixel ratio, so the scale
        // itself stands for a ratio of 1.
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const in the base class but has to return a pointer through
    // which the painter changes the engine.
    mutable RecordingEngine m_engine;
};

int fontHeightOn(QPaintDevice *device)
{
    // A painter starts with the application's font on every device but a widget.
    return QFontMetrics(TablePrinter::pageFont(QFont()), device).height();
}

// Only the font height matters for the result, so the page size, the row and column counts and the
// empty weights are mere fillers. A font height of 14 gives 14 / 2 + 14 = 21.
int rowHeightOn(QPaintDevice *device)
{
    return TablePrinter::pageLayout(QSize(100, 100), fontHeightOn(device), 0, 0, {}).rowHeight;
}

// A page that holds 37 rows on the device: 43.5 row heights, six of them for the head and foot.
QSize pageOfThirtySevenRows(QPaintDevice *device)
{
    // With a row height of 21 the page is 43 * 21 + 10 = 913 pixels high, and (913 - 6 * 21) / 21
    // = 37.47 truncates to 37. The extra half row is slack: a page that comes back a few pixels
    // higher or lower after a change of units still holds 37 rows. The width of 710 leaves 650
    // pixels for the columns.
    const int rh = rowHeightOn(device);
    return QSize(710, 43 * rh + rh / 2);
}

// The resolution has to be set first, because the page is measured with the font as it comes out
// on this printer. Full page mode and zero margins make the printable area the whole page;
// otherwise fewer than 37 rows would fit.
void setThirtySevenRowPages(QPrinter &printer)
{
    printer.setResolution(96);
    printer.setFullPage(true);
    // A point is 1/72 inch, so 96 pixels are 72 points, a factor of 0.75. The product is rounded
    // to whole points: 913 pixels become 685 points, which is 913.3 pixels again, well inside the
    // half row of slack.
    const QSize page = pageOfThirtySevenRows(&printer);
    // Points at 96 dpi.
    printer.setPageSize(QPageSize(page * 0.75, QPageSize::Point));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

// Ten million rows at 37 a page: 270 270 full pages and one of 10 rows.
constexpr int tenMillion = 10000000;
constexpr int tenMillionPages = 270271;

void setUp(TablePrinter &printer)
{
    printer.setTitle(QStringLiteral("Test Data"));
    printer.setColumns(recordColumns());
}

// Counts the page objects in the raw bytes of the file. The line feed in the pattern keeps the
// "/Type /Pages" node of the page tree out of the count. A file that cannot be opened gives -1,
// which the range test expects when nothing was printed.
int countPdfPages(const QString &file)
{
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        return -1;
    return pdf.readAll().count("/Type /Page\n");
}

} // namespace

// The layout tests call the static functions with plain numbers, the painting tests record pages
// on a RecordingDevice, and the last ones go through a real QPrinter or the preview dialog. Small
// tables come from the members below, the ten-million-row ones from a GeneratedTable local to the
// test.
class TestTablePrinter : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void layout_data();
    void layout();
    void columnWidthsInThirteenths();
    void pagesOfThirtySevenRows();
    void emptyTableDrawsNoPage();
    void cellText_data();
    void cellText();
    void pagesOfARange_data();
    void pagesOfARange();
    void pdfPrinterGetsItsRange_data();
    void pdfPrinterGetsItsRange();
    void previewShowsThePages();
    void previewOfALongTableShowsItsFirstPages();

private:
    // Declared before the printer, which is given a pointer to it: members are destroyed in
    // reverse order, so the printer goes first.
    std::unique_ptr<DataModel> m_model;
    std::unique_ptr<TablePrinter> m_printer;
};

// Qt Test calls this before each test function and again before each of its data rows, so no test
// sees the rows another one filled in.
void TestTablePrinter::init()
{
    m_model = std::make_unique<DataModel>(recordColumns());
    m_printer = std::make_unique<TablePrinter>(m_model.get());
    setUp(*m_printer);
}

void TestTablePrinter::layout_data()
{
    QTest::addColumn<int>("fontHeight");
    QTest::addColumn<int>("pageHeight");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<int>("rowsPerPage");
    QTest::addColumn<QList<int>>("rowsOnPages");

    // rh = h / 2 + h; rows per page = (H - 6 rh) / rh.
    QTest::newRow("80 on 37") << 14 << 43 * 21 + 20 << 80 << 21 << 37 << QList<int>{37, 37, 6};
    // Here the height fits exactly, (903 - 126) / 21 = 37, and so does the row count, 74 = 2 * 37.
    // No empty third page may follow.
    QTest::newRow("exactly two pages") << 14 << 43 * 21 << 74 << 21 << 37 << QList<int>{37, 37};
    // An odd font height shows the integer division: 15 / 2 + 15 = 22, and (500 - 132) / 22 = 16.7
    // gives 16.
    QTest::newRow("one row") << 15 << 500 << 1 << 22 << 16 << QList<int>{1};
    QTest::newRow("empty table") << 14 << 43 * 21 << 0 << 21 << 37 << QList<int>{};
    // Too short for a single row: still one per page.
    QTest::newRow("tiny page") << 14 << 50 << 3 << 21 << 1 << QList<int>{1, 1, 1};
}

void TestTablePrinter::layout()
{
    QFETCH(int, fontHeight);
    QFETCH(int, pageHeight);
    QFETCH(int, rows);
    QFETCH(int, rowHeight);
    QFETCH(int, rowsPerPage);
    QFETCH(QList<int>, rowsOnPages);

    const TablePrinter::PageLayout layout =
        TablePrinter::pageLayout(QSize(700, pageHeight), fontHeight, rows, 6, recordColumns());
    QCOMPARE(layout.rowHeight, rowHeight);
    QCOMPARE(layout.rowsPerPage, rowsPerPage);
    QCOMPARE(layout.pageCount, rowsOnPages.size());
    // rowsOnPage needs the total row count because the last page may be short. For the empty table
    // pageCount is 0, so the list stays empty as expected.
    QList<int> actual;
    for (int p = 0; p < layout.pageCount; ++p)
        actual.append(layout.rowsOnPage(p, rows));
    QCOMPARE(actual, rowsOnPages);
}

void TestTablePrinter::columnWidthsInThirteenths()
{
    // 650 usable pixels: one thirteenth is 50.
    TablePrinter::PageLayout layout =
        TablePrinter::pageLayout(QSize(710, 900), 14, 5, 6, recordColumns());
    // The expected widths stand in the ratio 1:3:3:2:2:2, thirteen parts in all. The usable width
    // is the page's 710 pixels less 30 on either side.
    QCOMPARE(layout.columnWidths, (QVector<int>{50, 150, 150, 100, 100, 100}));
    // Truncated, not rounded: 100 / 13 = 7.69...
    layout = TablePrinter::pageLayout(QSize(160, 900), 14, 5, 6, recordColumns());
    // The weight is multiplied before the division: 3 * 100 / 13 = 23, whereas three times the
    // truncated 7 would be 21.
    QCOMPARE(layout.columnWidths, (QVector<int>{7, 23, 23, 15, 15, 15}));
    // No weights at all: equal shares instead of a division by zero.
    layout = TablePrinter::pageLayout(QSize(660, 900), 14, 5, 6, {});
    // 660 - 60 = 600 pixels over six columns.
    QCOMPARE(layout.columnWidths, (QVector<int>{100, 100, 100, 100, 100, 100}));
}

// Paints 80 rows and checks each recorded page for its texts and rules. The rows' own times match
// the same pattern as the time of printing, which is why the page's row count is subtracted there
// and exactly one match has to remain.
void TestTablePrinter::pagesOfThirtySevenRows()
{
    fill(*m_model, 80);
    // The page size depends on the row height, and the row height on a device, so a first device
    // is used for measuring only. Both have the same resolution, which is all the font height
    // depends on here.
    RecordingDevice probe(QSize(710, 1000));
    const int rh = rowHeightOn(&probe);
    const QSize pageSize(710, 43 * rh + rh / 2);
    RecordingDevice device(pageSize);
    {
        QPainter painter(&device);
        // The callback is the page break. The painter's begin has already made page 1, so three
        // pages mean two calls.
        m_printer->paint(painter, pageSize, [&device] {
            device.newPage();
            return true;
        });
    }

    const QList<Page> &pages = device.pages();
    QCOMPARE(pages.size(), 3);
    const QList<int> rowsPerPage = {37, 37, 6};
    int firstRow = 1;
    for (int p = 0; p < pages.size(); ++p) {
        const Page &page = pages.at(p);
        QCOMPARE(page.texts.count("Test Data"), 1);
        QVERIFY(page.texts.contains(QStringLiteral("%1/3").arg(p + 1)));
        // The date and time of printing, on every page.
        QCOMPARE(
            page.texts.filter(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .size() -
                rowsPerPage.at(p),
            1);
        QCOMPARE(page.texts.count("Date/Time"), 1);
        const QStringList rowTexts = page.texts.filter(QRegularExpression("^row \\d+$"));
        QCOMPARE(rowTexts.size(), rowsPerPage.at(p));
        QCOMPARE(rowTexts.first(), QStringLiteral("row %1").arg(firstRow));
        QVERIFY(page.texts.contains(QString::number(firstRow)));
        firstRow += rowsPerPage.at(p);

        // Vertical rules at the column edges, down to below the page's last row.
        QList<qreal> verticals;
        for (const QLineF &line : page.lines) {
            if (line.x1() == line.x2()) {
                // Four row heights lie above the rules and one row of column headings comes before
                // the data, so n rows end at n + 5: at 42 row heights on the full pages and at 11
                // on the last one with its 6 rows.
                QCOMPARE(line.y1(), qreal(4 * rh));
                QCOMPARE(line.y2(), qreal((rowsPerPage.at(p) + 5) * rh));
                verticals.append(line.x1());
            }
        }
        // The left margin of 30 followed by the running sum of the widths 50, 150, 150, 100, 100
        // and 100, which ends at 680, 30 short of the page's 710.
        QCOMPARE(verticals, (QList<qreal>{30, 80, 230, 380, 480, 580, 680}));
    }
    QVERIFY(pages.last().texts.contains(QStringLiteral("80")));
}

void TestTablePrinter::emptyTableDrawsNoPage()
{
    RecordingDevice device(QSize(710, 1000));
    {
        QPainter painter(&device);
        m_printer->paint(painter, QSize(710, 1000), [] { return true; });
    }
    // The one page comes from the painter's begin. A call that drew nothing but still wrote text
    // or rules would show up in the two checks that follow.
    QCOMPARE(device.pages().size(), 1);
    QVERIFY(device.pages().first().texts.isEmpty());
    QVERIFY(device.pages().first().lines.isEmpty());

    // On a printer the painter is not even begun: no blank page comes out.
    QTemporaryDir dir;
    const QString file = dir.filePath("empty.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    m_printer->slotPaintRequested(&printer);
    QVERIFY(!QFile::exists(file));
}

void TestTablePrinter::cellText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("int") << QVariant(42) << "42";
    QTest::newRow("unsigned") << QVariant(7u) << "7";
    // A double is shown as a whole number, while a string passes through with its digits and its
    // blanks.
    QTest::newRow("double without its fraction") << QVariant(2.25) << "2";
    QTest::newRow("string unchanged") << QVariant(" 0.123 ") << " 0.123 ";
    QTest::newRow("date and time")
        << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))) << "2026-01-02 03:04:05";
    QTest::newRow("bool") << QVariant(true) << "true";
    QTest::newRow("invalid") << QVariant() << "";
}

void TestTablePrinter::cellText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(TablePrinter::cellText(value), text);
}

// Page numbers count from 1 here. firstPage is the page the span must start with and pagesPainted
// how many follow from it, after both the range and the limit have been applied.
void TestTablePrinter::pagesOfARange_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("fromPage");
    QTest::addColumn<int>("toPage");
    QTest::addColumn<int>("pageLimit");
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<int>("pagesPainted");
    QTest::addColumn<int>("pageCount");

    // A printer's range 0..0 means every page.
    QTest::newRow("every page") << 80 << 0 << 0 << INT_MAX << 1 << 3 << 3;
    QTest::newRow("pages 2 to 3") << 80 << 2 << 3 << INT_MAX << 2 << 2 << 3;
    QTest::newRow("limit above the pages") << 80 << 0 << 0 << 50 << 1 << 3 << 3;
    QTest::newRow("10 M, first pages by the limit")
        << tenMillion << 0 << 0 << 4 << 1 << 4 << tenMillionPages;
    QTest::newRow("10 M, in the middle")
        << tenMillion << 135000 << 135002 << INT_MAX << 135000 << 3 << tenMillionPages;
    // The range asks for 1001 pages, the limit allows two, so pages 1000 and 1001 are painted.
    QTest::newRow("10 M, range cut by the limit")
        << tenMillion << 1000 << 2000 << 2 << 1000 << 2 << tenMillionPages;
    QTest::newRow("10 M, the short last page")
        << tenMillion << tenMillionPages << tenMillionPages << INT_MAX << tenMillionPages << 1
        << tenMillionPages;
    QTest::newRow("10 M, range over the end")
        << tenMillion << tenMillionPages - 1 << tenMillionPages + 10 << INT_MAX
        << tenMillionPages - 1 << 2 << tenMillionPages;
    // Nothing is painted, yet the span still starts at the page that was asked for; its count of 0
    // is what tells the caller.
    QTest::newRow("10 M, range past the end")
        << tenMillion << tenMillionPages + 1 << tenMillionPages + 10 << INT_MAX
        << tenMillionPages + 1 << 0 << tenMillionPages;
}

void TestTablePrinter::pagesOfARange()
{
    QFETCH(int, rows);
    QFETCH(int, fromPage);
    QFETCH(int, toPage);
    QFETCH(int, pageLimit);
    QFETCH(int, firstPage);
    QFETCH(int, pagesPainted);
    QFETCH(int, pageCount);

    GeneratedTable model(rows);
    TablePrinter printer(&model);
    setUp(printer);
    RecordingDevice probe(QSize(710, 1000));
    const QSize pageSize = pageOfThirtySevenRows(&probe);
    RecordingDevice device(pageSize);
    TablePrinter::PageSpan span;
    {
        QPainter painter(&device);
        span = printer.paint(
            painter, pageSize,
            [&device] {
                device.newPage();
                return true;
            },
            fromPage, toPage, pageLimit);
    }
    // The span counts its first page from 0, the test data from 1.
    QCOMPARE(span.first + 1, firstPage);
    QCOMPARE(span.count, pagesPainted);
    QCOMPARE(span.pageCount, pageCount);

    // The painter's begin gives the device its first page even when nothing is painted.
    const QList<Page> &pages = device.pages();
    QCOMPARE(pages.size(), qMax(1, pagesPainted));
    if (pagesPainted == 0)
        QVERIFY(pages.first().texts.isEmpty());
    QSet<int> rowsPainted;
    for (int i = 0; i < pagesPainted; ++i) {
        const int page = firstPage + i;
        const QStringList &texts = pages.at(i).texts;
        // Numbered as a page of the whole table.
        QVERIFY2(texts.contains(QStringLiteral("%1/%2").arg(page).arg(pageCount)),
                 qPrintable(texts.join('|')));
        // Zero-based: page 135000 starts at row 134999 * 37 = 4994963, whose "No." cell reads
        // 4994964.
        const int firstRow = (page - 1) * 37;
        // The minimum matters on the short last page: its first row is 9999990, and the end is cut
        // from 10000027 to 10000000, so the last row is 9999999.
        const int lastRow = qMin(firstRow + 37, rows) - 1;
        // The "No." cells of the page's first and last rows, and the first row's time.
        QVERIFY(texts.contains(QString::number(firstRow + 1)));
        QVERIFY(texts.contains(QString::number(lastRow + 1)));
        // This asks the model itself for a cell, but for a row that was painted, so the comparison
        // of the rows read stays valid.
        QVERIFY(texts.contains(model.data(model.index(firstRow, 1), Qt::DisplayRole).toString()));
        for (int row = firstRow; row <= lastRow; ++row)
            rowsPainted.insert(row);
    }
    // The model is asked for the rows painted and for no other.
    QCOMPARE(model.rowsRead(), rowsPainted);
}

void TestTablePrinter::pdfPrinterGetsItsRange_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("fromPage");
    QTest::addColumn<int>("toPage");
    QTest::addColumn<int>("pdfPages");
    QTest::addColumn<int>("rowsRead");

    QTest::newRow("every page") << 80 << 0 << 0 << 3 << 80;
    // Page 2 has 37 rows and page 3 the remaining 6, hence 43 rows read.
    QTest::newRow("pages 2 to 3") << 80 << 2 << 3 << 2 << 43;
    QTest::newRow("10 M, pages 5 to 6") << tenMillion << 5 << 6 << 2 << 74;
    // No blank page for a range past the end: no file at all.
    QTest::newRow("past the end") << 80 << 4 << 9 << -1 << 0;
}

void TestTablePrinter::pdfPrinterGetsItsRange()
{
    QFETCH(int, rows);
    QFETCH(int, fromPage);
    QFETCH(int, toPage);
    QFETCH(int, pdfPages);
    QFETCH(int, rowsRead);

    GeneratedTable model(rows);
    TablePrinter tablePrinter(&model);
    setUp(tablePrinter);
    QTemporaryDir dir;
    const QString file = dir.filePath("table.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    setThirtySevenRowPages(printer);
    // Without a range the printer keeps its default of 0 to 0, the case of all pages.
    if (fromPage > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(fromPage, toPage);
    }
    tablePrinter.slotPaintRequested(&printer);
    QCOMPARE(countPdfPages(file), pdfPages);
    QCOMPARE(model.rowsRead().size(), rowsRead);
}

void TestTablePrinter::previewShowsThePages()
{
    fill(*m_model, 80);
    int pagesShown = -1;
    int expected = 0;
    // print() blocks in the dialog's own event loop. The timer is queued before the call and fires
    // inside that loop, where the dialog can be read and closed.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(dialog->windowState() & Qt::WindowMaximized);
        auto *preview = dialog->findChild<QPrintPreviewWidget *>();
        QVERIFY(preview);
        pagesShown = preview->pageCount();
        QPrinter *printer = dialog->printer();
        // Paper and resolution depend on the machine, so the expected count is worked out from the
        // dialog's own printer and not written down as a number.
        const TablePrinter::PageLayout layout =
            TablePrinter::pageLayout(printer->pageRect(QPrinter::DevicePixel).toRect().size(),
                                     fontHeightOn(printer), 80, 6, recordColumns());
        expected = layout.pageCount;
        dialog->reject();
    });
    m_printer->print();
    // With a single page the comparison below would say little about page breaks.
    QVERIFY(expected > 1);
    QCOMPARE(pagesShown, expected);
}

void TestTablePrinter::previewOfALongTableShowsItsFirstPages()
{
    // The note prints the page count with the locale's digit grouping, so a fixed locale makes its
    // text predictable. The system's locale is put back after print() returns.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    GeneratedTable model(tenMillion);
    TablePrinter tablePrinter(&model);
    setUp(tablePrinter);
    QTemporaryDir dir;
    const QString file = dir.filePath("first pages.pdf");

    int pagesShown = -1;
    int rowsPerPage = 0;
    int pageCount = 0;
    int lastRowRead = -1;
    QString note;
    bool noteShown = false;
    bool rangeOffered = false;
    int from = -1;
    int to = -1;
    int toMaximum = -1;
    // Two timers follow the two nested dialogs: this one runs in the preview, and the one it
    // queues runs in the print dialog that the Print action opens. The results go into locals and
    // are compared once both dialogs are gone.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        pagesShown = dialog->findChild<QPrintPreviewWidget *>()->pageCount();
        QPrinter *printer = dialog->printer();
        const TablePrinter::PageLayout layout =
            TablePrinter::pageLayout(printer->pageRect(QPrinter::DevicePixel).toRect().size(),
                                     fontHeightOn(printer), tenMillion, 6, recordColumns());
        rowsPerPage = layout.rowsPerPage;
        pageCount = layout.pageCount;
        const QList<int> rows = model.rowsRead().values();
        // Read before anything is printed, so it shows how far the preview alone went into the
        // model. Rows count from 0: at 40 rows a page, 50 pages end at row 1999.
        lastRowRead = *std::max_element(rows.begin(), rows.end());
        auto *label = dialog->findChild<QLabel *>("previewNote");
        QVERIFY(label);
        note = label->text();
        noteShown = label->isVisible();

        // The preview's Print button opens Qt's print dialog on Linux, for a printer and for
        // a PDF file alike; it offers the pages shown.
        QAction *print = nullptr;
        // The action is looked up by its visible text, so this depends on an English user
        // interface.
        for (QAction *action : dialog->findChildren<QAction *>()) {
            if (action->text() == QLatin1String("Print"))
                print = action;
        }
        QVERIFY(print);
        // Must be queued before trigger(), which does not return until the print dialog is closed.
        QTimer::singleShot(0, this, [&] {
            auto *printDialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            QVERIFY(printDialog);
            rangeOffered = printDialog->isOptionEnabled(QAbstractPrintDialog::PrintPageRange) &&
                           printDialog->findChild<QRadioButton *>("printRange")->isChecked();
            from = printDialog->findChild<QSpinBox *>("from")->value();
            to = printDialog->findChild<QSpinBox *>("to")->value();
            toMaximum = printDialog->findChild<QSpinBox *>("to")->maximum();
            printDialog->findChild<QLineEdit *>("filename")->setText(file);
            printDialog->accept();
        });
        print->trigger();
    });
    tablePrinter.print();
    QLocale::setDefault(QLocale::system());

    QCOMPARE(pagesShown, TablePrinter::previewPageLimit);
    QVERIFY(pageCount > TablePrinter::previewPageLimit);
    // Only the rows of the pages shown are read.
    QCOMPARE(lastRowRead, TablePrinter::previewPageLimit * rowsPerPage - 1);
    QVERIFY(noteShown);
    QCOMPARE(note, QStringLiteral("Showing pages 1–50 of %1; choose the pages to print in the "
                                  "print dialog.")
                       .arg(QLocale(QLocale::English).toString(pageCount)));
    QVERIFY(rangeOffered);
    QCOMPARE(from, 1);
    QCOMPARE(to, TablePrinter::previewPageLimit);
    // Any page of the table can be asked for, not only the first 9999.
    QCOMPARE(toMaximum, pageCount);
    QCOMPARE(countPdfPages(file), TablePrinter::previewPageLimit);
}

// Supplies main() with a QApplication, which the dialogs and fonts need. The .moc file is included
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestTablePrinter)
#include "TestTablePrinter.moc"
