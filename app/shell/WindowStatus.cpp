// SPDX-License-Identifier: MIT
#include "WindowStatus.h"

#include "BridgeModels.h"
#include "MeterCable.h"
#include "MeterModel.h"
#include "Portivo.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QLocale>
#include <QRect>
#include <QStatusBar>

#include <algorithm>

namespace {

// A permanent field stays when a hint is shown; the others make room for it.
QLabel *addField(QStatusBar *bar, const char *name, bool permanent)
{
    auto *label = new QLabel(bar);
    label->setObjectName(QLatin1String(name));
    // Each field in its own frame, so that two of them never read as one.
    label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (permanent) {
        bar->addPermanentWidget(label);
    } else {
        // Gives way when the window is narrow rather than widening it; the tip has it whole.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bar->addWidget(label, 1);
    }
    return label;
}

// The status bar repaints itself whole, every field with it, whenever one of them asks for a
// new layout, as a label does at each new text: the row count changes at every reading, and
// drawing every field's text again for each one costs more than the rest of the bar. When the
// fields keep their places and heights, the one that changed has already asked to repaint
// itself and the others look as they did.
class BarRepaints : public QObject
{
public:
    explicit BarRepaints(QStatusBar *bar) : QObject(bar), m_bar(bar)
    {
        bar->installEventFilter(this);
    }

protected:
    // The bar's layout has already taken the request when the filter sees it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_bar || event->type() != QEvent::LayoutRequest || !m_bar->layout())
            return false;
        const QSize hint = m_bar->layout()->sizeHint();
        int fieldHeight = 0; // the bar takes the height of its highest field
        QList<QRect> places;
        for (const QWidget *field :
             m_bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (field->isVisibleTo(m_bar)) {
                fieldHeight = std::max(fieldHeight, field->sizeHint().height());
                places.append(field->geometry());
            }
        }
        const bool same = hint == m_hint && fieldHeight == m_fieldHeight && places == m_places;
        m_hint = hint;
        m_fieldHeight = fieldHeight;
        m_places = places;
        return same;
    }

private:
    QStatusBar *m_bar;
    QSize m_hint;
    int m_fieldHeight = -1;
    QList<QRect> m_places;
};

} // namespace

WindowStatus::WindowStatus(QStatusBar *bar)
    : m_bar(bar), m_bridge(addField(bar, "statusBridge", false)),
      m_connection(addField(bar, "statusConnection", true)),
      m_rows(addField(bar, "statusRows", true)), m_journal(addField(bar, "statusJournal", true)),
      m_recording(addField(bar, "statusRecording", true))
{
    new BarRepaints(bar);
    m_journal->setToolTip(tr("The recording journal on disk; it is removed when the recording "
                             "is deleted or the program closes."));
    setConnection(nullptr);
    setRows(0);
    setJournalSize(0);
    setRecording(Recording::Off, 0);

    m_family = addField(bar, "statusFamily", true);
    // Cut short rather than widen the window; the tip has it whole.
    m_family->setMinimumWidth(1);
    setFamily(Family::Hidden);
    initLinkFields();
}

QString WindowStatus::bridgeText(const HIDDeviceInfo &bridge)
{
    const QString model = BridgeModel::nameOf(bridge.model);
    const QString product = (bridge.manufacturer + QLatin1Char(' ') + bridge.product).trimmed();
    const QString path = systemDevicePath(bridge.devicePath);
    return product.isEmpty() ? tr("%1: %2").arg(model, path)
                             : tr("%1: %2, %3").arg(model, product, path);
}

void WindowStatus::setConnection(const HIDDeviceInfo *bridge)
{
    if (bridge && !m_bar->currentMessage().isEmpty()) {
        // A message covers the field: hidden as the bar hides it, so that the bar shows it
        // again when the message goes, instead of both being drawn over each other.
        m_bridge->hide();
        m_bridge->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    } else {
        m_bridge->setVisible(bridge != nullptr);
    }
    m_bridge->setText(bridge ? bridgeText(*bridge) : QString());
    m_bridge->setToolTip(m_bridge->text());
    m_connection->setText(bridge ? tr("Connected") : tr("No connection"));
}

void WindowStatus::setRows(int rows)
{
    m_rows->setText(tr("Rows: %1").arg(rows));
}

void WindowStatus::setJournalSize(qint64 bytes)
{
    m_journalBytes = bytes;
    showJournal();
}

void WindowStatus::setJournalWaiting(int readings)
{
    m_journalWaiting = readings;
    showJournal();
}

void WindowStatus::showJournal()
{
    const qint64 bytes = m_journalBytes;
    const bool shown = bytes >= journalSizeShown;
    QString text;
    if (m_journalWaiting > 0)
        text = tr("Journal: %1 readings wait to be written").arg(m_journalWaiting);
    else if (shown)
        // In multiples of 1024, as the threshold: 1 GiB shows as "1.0 GB".
        text = tr("Journal: %1")
                   .arg(QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat));
    m_journal->setVisible(!text.isEmpty());
    m_journal->setText(text);
}

// samplePoints matters only for LimitReached and NothingRecorded, whose texts quote it. Off leaves
// the text empty, and an empty text hides the field.
void WindowStatus::setRecording(Recording state, int samplePoints)
{
    QString text;
    switch (state) {
    case Recording::Off:
        break;
    case Recording::Recording:
        text = tr("Recording");
        break;
    case Recording::Paused:
        text = tr("Paused");
        break;
    case Recording::LimitReached:
        text = tr("Stopped: %1 sample points reached").arg(samplePoints);
        break;
    case Recording::NothingRecorded:
        text = tr("Not recording: Sample points is %1 with Infinite off").arg(samplePoints);
        break;
    }
    m_recording->setVisible(!text.isEmpty());
    m_recording->setText(text);
}

void WindowStatus::clearHint()
{
    // Only our own message: another one may stand there.
    if (m_hintShown)
        m_bar->clearMessage();
    m_hintShown = false;
}

QString WindowStatus::familyName(ModeTable table)
{
    return table == ModeTable::B ? tr("AC+DC meters (table B)")
                                 : tr("meters without AC+DC (table A)");
}

void WindowStatus::setFamily(Family how, ModeTable table)
{
    QString text;
    switch (how) {
    case Family::Hidden:
        break;
    case Family::Assumed:
        text = tr("Meter family not yet known (table A assumed)");
        break;
    case Family::Remembered:
        text = table == ModeTable::B ? tr("Meter family not yet known (table B remembered)")
                                     : tr("Meter family not yet known (table A remembered)");
        break;
    case Family::Found:
        text = tr("Meter family: %1").arg(familyName(table));
        break;
    }
    m_family->setVisible(!text.isEmpty());
    m_family->setText(text);
    m_family->setToolTip(
        text.isEmpty() ? QString()
                       : text + QLatin1Char('\n') +
                             tr("With the Meter set to Automatic, a reply that only one table "
                                "has tells the family; it is remembered for the cable."));
}

void WindowStatus::showModelHint(ModeTable table)
{
    m_hintShown = true;
    const QString model = MeterModels::offeredFor(table).name;
    m_bar->showMessage(
        table == ModeTable::B
            ? tr("The meter looks like an AC+DC model: choose %1 as the Meter in Options.")
                  .arg(model)
            : tr("The meter looks like a model without AC+DC: choose %1 as the Meter in Options.")
                  .arg(model));
}

void WindowStatus::initLinkFields()
{
    m_cable = addField(m_bar, "statusCable", true);
    m_silence = addField(m_bar, "statusSilence", true);
    m_disk = addField(m_bar, "statusDisk", true);
    m_excursion = addField(m_bar, "statusExcursion", true);
    m_excursion->setStyleSheet(QStringLiteral("color: #c00000"));
    clearExcursion();
    clearLink();
    setDiskSpace(lowDiskSpace, QString());
}

void WindowStatus::showCableRemoved(const QDateTime &at, int readingsKept)
{
    clearMeterSilent();
    m_cable->setText(tr("Cable removed at %1; %2 readings kept")
                         .arg(at.toString(QStringLiteral("hh:mm:ss.zzz")))
                         .arg(readingsKept));
    m_cable->show();
}

void WindowStatus::showCableBack(const QDateTime &removedAt, const QDateTime &backAt)
{
    m_cable->setText(tr("Cable removed at %1, back at %2")
                         .arg(removedAt.toString(QStringLiteral("hh:mm:ss.zzz")),
                              backAt.toString(QStringLiteral("hh:mm:ss.zzz"))));
    m_cable->show();
}

QString WindowStatus::silenceText(const QDateTime &since)
{
    return tr("No reply from the meter since %1").arg(since.toString(QStringLiteral("hh:mm:ss")));
}

void WindowStatus::showMeterSilent(const QDateTime &since)
{
    m_silence->setText(silenceText(since));
    m_silence->show();
}

void WindowStatus::clearMeterSilent()
{
    m_silence->clear();
    m_silence->hide();
}

void WindowStatus::clearLink()
{
    clearMeterSilent();
    m_cable->clear();
    m_cable->hide();
}

void WindowStatus::setDiskSpace(qint64 bytesFree, const QString &folder)
{
    const bool low = bytesFree < lowDiskSpace;
    m_disk->setVisible(low);
    m_disk->setText(low ? tr("Low disk space: %1 free for %2")
                              .arg(QLocale().formattedDataSize(bytesFree, 1,
                                                               QLocale::DataSizeTraditionalFormat),
                                   QDir::toNativeSeparators(folder))
                        : QString());
}

void WindowStatus::showExcursion(bool above, const QString &limit, const QDateTime &since)
{
    const QString time = since.toString(QStringLiteral("hh:mm:ss"));
    m_excursion->setText(above ? tr("Above %1 since %2").arg(limit, time)
                               : tr("Below %1 since %2").arg(limit, time));
    m_excursion->show();
}

void WindowStatus::clearExcursion()
{
    m_excursion->clear();
    m_excursion->hide();
}

void WindowStatus::showMessage(const QString &text)
{
    m_hintShown = false;
    m_bar->showMessage(text, passingMessageMs);
}

void WindowStatus::clearMessage()
{
    m_hintShown = false;
    m_bar->clearMessage();
}
