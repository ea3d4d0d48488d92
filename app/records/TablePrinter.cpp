// SPDX-License-Identifier: MIT
#include "TablePrinter.h"

#include <QAbstractItemModel>
#include <QBoxLayout>
#include <QChildEvent>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QVariant>

namespace {

// Left and right of the table, and the date and page number's distance to the right edge.
constexpr int sideMargin = 30;

int textWidth(const QFontMetrics &metrics, const QString &text)
{
    return metrics.horizontalAdvance(text);
}

// Only the size is kept, because a painter on the printer has its origin at the corner of the
// printable area.
QSize pageSizeOf(const QPrinter &printer)
{
    return printer.pageRect(QPrinter::DevicePixel).toRect().size();
}

// The span counts from 0 and the note from 1: first 0 and count 50 of 120 pages read as "1–50 of
// 120".
QString previewNoteText(const TablePrinter::PageSpan &shown)
{
    const QLocale locale;
    return TablePrinter::tr(
               "Showing pages %1–%2 of %3; choose the pages to print in the print dialog.")
        .arg(locale.toString(shown.first + 1), locale.toString(shown.first + shown.count),
             locale.toString(shown.pageCount));
}

} // namespace

// Every page but the last is full: with 95 rows at 40 per page, page 2 gets min(40, 95 - 80) = 15.
// The check on the page number keeps the result from going negative past the end.
int TablePrinter::PageLayout::rowsOnPage(int page, int rows) const
{
    if (page < 0 || page >= pageCount)
        return 0;
    return qMin(rowsPerPage, rows - page * rowsPerPage);
}

// Turns the 1-based inclusive range into a 0-based start and an exclusive end. With 120 pages, a
// range of 30 to 100 and a limit of 50, first is 29, end is 100 and count is 50, which is pages 30
// to 79. A start past the table is held at pageCount, and a reversed range gives a negative
// difference; both end as count 0.
TablePrinter::PageSpan TablePrinter::PageLayout::pagesInRange(int fromPage, int toPage,
                                                              int limit) const
{
    PageSpan span;
    span.pageCount = pageCount;
    const int first = qMin(qMax(fromPage, 1), pageCount + 1) - 1;
    const int end = toPage > 0 ? qMin(toPage, pageCount) : pageCount;
    span.first = first;
    span.count = qBound(0, end - first, qMax(0, limit));
    return span;
}

TablePrinter::TablePrinter(const QAbstractItemModel *model, QObject *parent)
    : QObject(parent), m_model(model)
{}

void TablePrinter::setTitle(const QString &title)
{
    m_title = title;
}

void TablePrinter::setColumns(const QList<TableColumn> &columns)
{
    m_columns = columns;
}

void TablePrinter::print()
{
    QPrinter printer(QPrinter::ScreenResolution);
    // A long table starts with its first pages, and the print dialog offers them as the range.
    if (m_model && layoutOn(&printer, pageSizeOf(printer)).pageCount > previewPageLimit) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(1, previewPageLimit);
    }
    QPrintPreviewDialog dialog(&printer, nullptr);
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint);
    // Without a window manager to maximise it, the dialog would keep its small size hint:
    // most of the screen, so the pages are readable either way.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        dialog.setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, room.size() * 9 / 10, room));
    }
    dialog.setWindowState(Qt::WindowMaximized);
    // Below the pages, as a status line; shown by the paint when pages are left out.
    auto *note = new QLabel(&dialog);
    note->setObjectName(QStringLiteral("previewNote"));
    note->setWordWrap(true);
    note->setMargin(4);
    note->setVisible(false);
    if (auto *box = qobject_cast<QBoxLayout *>(dialog.layout()))
        box->addWidget(note);
    m_previewNote = note;
    // Its print button opens a print dialog of its own, which limits the range to 9999 pages
    // unless told the table's page count.
    dialog.installEventFilter(this);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &TablePrinter::slotPaintRequested);
    dialog.exec();
}

TablePrinter::PageLayout TablePrinter::pageLayout(const QSize &page, int fontHeight, int rows,
                                                  int columnCount,
                                                  const QList<TableColumn> &columns)
{
    PageLayout layout;
    // A row is one and a half font heights: 16 pixels give 8 + 16 = 24. The minimum of 1 keeps the
    // divisions below valid.
    layout.rowHeight = qMax(1, fontHeight / 2 + fontHeight);
    const int rh = layout.rowHeight;
    // Six row heights are set aside: three for the title and one each for the date, the header and
    // the page number. A page 1000 pixels high with rows of 24 holds (1000 - 144) / 24 = 35.
    // paint() places its parts by the same count, so the two must change together.
    layout.rowsPerPage = qMax(1, (page.height() - 6 * rh) / rh);
    // Rounds up, so a partly filled last page counts: 100 rows at 35 per page make 3 pages.
    layout.pageCount = rows <= 0 ? 0 : (rows + layout.rowsPerPage - 1) / layout.rowsPerPage;

    int weightSum = 0;
    for (int c = 0; c < columnCount; ++c)
        weightSum += c < columns.size() ? columns.at(c).widthWeight : 0;
    // Without weights every column gets the same share rather than a division by zero.
    const bool weighted = weightSum > 0;
    if (!weighted)
        weightSum = qMax(1, columnCount);
    // With a page width of 860 and weights 1, 2 and 1, a unit is 800 / 4 = 200 and the columns get
    // 200, 400 and 200.
    const double unit = double(page.width() - 2 * sideMargin) / weightSum;
    for (int c = 0; c < columnCount; ++c) {
        // Once there are weights, a model column beyond the configured list gets width 0.
        const int weight = weighted ? (c < columns.size() ? columns.at(c).widthWeight : 0) : 1;
        layout.columnWidths.append(int(weight * unit));
    }
    return layout;
}

QFont TablePrinter::pageFont(const QFont &deviceFont)
{
    QFont font = deviceFont;
    font.setFamily(QStringLiteral("SimSun"));
    return font;
}

QString TablePrinter::cellText(const QVariant &value)
{
    // The cast lets the cases use QMetaType ids, as Long and ULong have no enumerator in
    // QVariant::Type.
    switch (int(value.type())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Char:
        return QString::number(value.toInt());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    default:
        return value.toString();
    }
}

// Runs for each refresh of the preview and again for the real output. The span is worked out
// before painting, because the note and the print dialog need the page count; paint() then derives
// the same span from the same range and limit.
void TablePrinter::slotPaintRequested(QPrinter *printer)
{
    // An empty table gives no page at all, not a blank one.
    if (!printer || !m_model || m_model->rowCount() == 0)
        return;
    // The preview records its pages as pictures; a printer and a PDF file have engines of their
    // own.
    const bool preview =
        printer->paintEngine() && printer->paintEngine()->type() == QPaintEngine::Picture;
    const int pageLimit = preview ? previewPageLimit : INT_MAX;
    const QSize page = pageSizeOf(*printer);
    const PageSpan span =
        layoutOn(printer, page).pagesInRange(printer->fromPage(), printer->toPage(), pageLimit);
    if (preview) {
        // Kept for eventFilter(), which makes it the highest page number the print dialog accepts.
        m_previewedPages = span.pageCount;
        if (m_previewNote) {
            m_previewNote->setText(previewNoteText(span));
            m_previewNote->setVisible(span.count > 0 && span.count < span.pageCount);
        }
    }
    // Nor does a range past the table's end.
    if (span.count == 0)
        return;
    // Beginning on a printer already opens its first page, so this waits until there is something
    // to paint, and newPage() is called only between pages.
    QPainter painter;
    if (!painter.begin(printer))
        return;
    paint(
        painter, page, [printer] { return printer->newPage(); }, printer->fromPage(),
        printer->toPage(), pageLimit);
    painter.end();
}

bool TablePrinter::eventFilter(QObject *watched, QEvent *event)
{
    // By the time it is polished on its way to the screen, the dialog has set up its widgets
    // from the printer: its page spin boxes need the maximum as well.
    if (event->type() == QEvent::ChildPolished) {
        // The filter sits on the preview dialog, so its print dialog arrives here as a child being
        // polished; for other children the cast gives null.
        auto *dialog = qobject_cast<QPrintDialog *>(static_cast<QChildEvent *>(event)->child());
        if (dialog && m_previewedPages > 0) {
            dialog->setMinMax(1, m_previewedPages);
            for (QSpinBox *page : dialog->findChildren<QSpinBox *>()) {
                // Picked by name, since other spin boxes in the dialog, such as the number of
                // copies, must keep their own maximum.
                if (page->objectName() == QLatin1String("from") ||
                    page->objectName() == QLatin1String("to"))
                    page->setMaximum(m_previewedPages);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// Needs a model, which both callers check first. The metrics come from the target device, so the
// page count agrees with what paint() works out from its painter.
TablePrinter::PageLayout TablePrinter::layoutOn(QPaintDevice *device, const QSize &page) const
{
    // A painter starts with the application's font on every device but a widget.
    const QFontMetrics metrics(pageFont(QFont()), device);
    return pageLayout(page, metrics.height(), m_model->rowCount(), m_model->columnCount(),
                      m_columns);
}

TablePrinter::PageSpan TablePrinter::paint(QPainter &painter, const QSize &page,
                                           const std::function<bool()> &newPage, int fromPage,
                                           int toPage, int pageLimit) const
{
    if (!m_model)
        return {};
    const int W = page.width();
    const int H = page.height();
    const int rows = m_model->rowCount();
    const int columns = m_model->columnCount();

    // The font has to be set before the metrics are read, as row height and page count follow from
    // it.
    painter.setFont(pageFont(painter.font()));
    const QFontMetrics metrics = painter.fontMetrics();
    const PageLayout layout = pageLayout(page, metrics.height(), rows, columns, m_columns);
    const int rh = layout.rowHeight;
    const int right = W - sideMargin;

    PageSpan span = layout.pagesInRange(fromPage, toPage, pageLimit);
    const int end = span.first + span.count;
    // Rows of skipped pages are passed over without being read: starting at page index 2 with 35
    // rows per page, the first row is 70. The counter then runs on across pages.
    int row = span.first * layout.rowsPerPage;
    for (int p = span.first; p < end; ++p) {
        const int k = layout.rowsOnPage(p, rows);

        const int titleWidth = textWidth(metrics, m_title);
        painter.drawText(QRect((W - titleWidth) / 2, 0, titleWidth, 3 * rh),
                         Qt::AlignHCenter | Qt::AlignVCenter, m_title);

        const QString now =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const int nowWidth = textWidth(metrics, now);
        painter.drawText(QRect(W - nowWidth - sideMargin, 3 * rh, nowWidth, rh - 3),
                         Qt::AlignHCenter | Qt::AlignVCenter, now);

        const QString number = QStringLiteral("%1/%2").arg(p + 1).arg(layout.pageCount);
        const int numberWidth = textWidth(metrics, number);
        painter.drawText(QRect(W - numberWidth - sideMargin, H - rh, numberWidth, rh),
                         Qt::AlignHCenter | Qt::AlignVCenter, number);

        painter.drawLine(sideMargin, 4 * rh, right, 4 * rh);
        painter.drawLine(sideMargin, 5 * rh, right, 5 * rh);

        // The grid ends below this page's last row: 15 rows end at 20 row heights, five of them
        // above the rows.
        const int gridBottom = (k + 5) * rh;
        int x = sideMargin;
        for (int c = 0; c < columns; ++c) {
            const int width = layout.columnWidths.at(c);
            painter.drawText(QRect(x, 4 * rh, width, rh), Qt::AlignHCenter | Qt::AlignVCenter,
                             m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
            painter.drawLine(x, 4 * rh, x, gridBottom);
            x += width;
        }
        // Drawn on its own because the column widths are cut to whole pixels, and their sum may
        // fall short of the right margin.
        painter.drawLine(right, 4 * rh, right, gridBottom);

        for (int i = 0; i < k; ++i, ++row) {
            const int y = 5 * rh + i * rh;
            x = sideMargin;
            for (int c = 0; c < columns; ++c) {
                const int width = layout.columnWidths.at(c);
                painter.drawText(QRect(x, y, width, rh), Qt::AlignHCenter | Qt::AlignBottom,
                                 cellText(m_model->data(m_model->index(row, c), Qt::DisplayRole)));
                painter.drawLine(x, y + rh, right, y + rh);
                x += width;
            }
        }

        // No page is started after the last one, which would come out blank. If newPage() fails,
        // the span shrinks to the pages done: starting at 29 and stopping after page index 31
        // gives 32 - 29 = 3.
        if (p + 1 < end && !newPage()) {
            span.count = p + 1 - span.first;
            break;
        }
    }
    return span;
}
