// SPDX-License-Identifier: MIT
#include "OptionDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <limits>

// While it lives, answers every message box that becomes the active modal widget and keeps
// what it showed.
class MessageBoxCloser : public QObject
{
public:
    // Holds copies, because the box may be gone by the time the test compares them. The parent is
    // kept just to compare its address.
    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QWidget *parent;
    };

    // The timer also fires inside the event loop that a message box runs for itself, so the box is
    // answered while the call that opened it is still waiting. It repeats because one test can
    // bring up several boxes.
    MessageBoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxCloser::poll);
        m_timer.start(5);
    }

    QList<Seen> seen;

private:
    void poll()
    {
        // No modal widget, or one that is not a message box, gives null, and the next tick looks
        // again.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Has to come before done(), which ends the box's event loop and lets its opener go on and
        // destroy it.
        seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                     box->parentWidget()});
        box->done(QMessageBox::Ok);
    }

    // As a member it stops with the closer, so no box is answered after the closer's scope.
    QTimer m_timer;
};

class TestOptionDialog : public QObject
{
    Q_OBJECT

private slots:
    void texts();
    void rows_data();
    void rows();
    void meterModel_data();
    void meterModel();
    void languageBoxWithoutRowStaysHidden();
    void infiniteDisablesSamplePointsButKeepsValue();
    void spinBoxesClampIntoTheirRanges_data();
    void spinBoxesClampIntoTheirRanges();
    void restartMessage_data();
    void restartMessage();
    void buttonsCloseTheDialog_data();
    void buttonsCloseTheDialog();

private:
    static QGridLayout *grid(OptionDialog &dialog);
    static QWidget *widgetAt(QGridLayout *grid, int row, int column);
};

// Expects a vertical box layout whose first item is the settings grid; texts() finds the button
// row as the second item. Another kind of layout gives null, which rows() checks before using it.
QGridLayout *TestOptionDialog::grid(OptionDialog &dialog)
{
    auto *box = qobject_cast<QVBoxLayout *>(dialog.layout());
    return box ? qobject_cast<QGridLayout *>(box->itemAt(0)->layout()) : nullptr;
}

// Null for an empty cell as well as for one that holds something other than a widget, so a
// comparison with the expected widget fails and nothing is dereferenced.
QWidget *TestOptionDialog::widgetAt(QGridLayout *grid, int row, int column)
{
    QLayoutItem *item = grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

void TestOptionDialog::texts()
{
    // The first argument is the fixed-language switch. With false the dialog has its language row.
    OptionDialog dialog(false, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(dialog.cbInfinite->text(), QStringLiteral("Infinite"));
    QVERIFY(dialog.cbSkipRepeat->text().isEmpty());
    QCOMPARE(dialog.sbSampleRate->suffix(), QStringLiteral("mS"));
    dialog.sbSampleRate->setValue(250);
    // text() contains the suffix, with no blank before it, while value() would be the bare 250.
    QCOMPARE(dialog.sbSampleRate->text(), QStringLiteral("250mS"));
    // The lower limits differ on purpose of the checks: a sample count starts at 1, a rate may be
    // 0.
    QCOMPARE(dialog.sbSamplePoints->minimum(), 1);
    QCOMPARE(dialog.sbSamplePoints->maximum(), std::numeric_limits<int>::max());
    QCOMPARE(dialog.sbSampleRate->minimum(), 0);
    QCOMPARE(dialog.sbSampleRate->maximum(), std::numeric_limits<int>::max());

    auto *language = dialog.findChild<QComboBox *>(QStringLiteral("cbbLanguage"));
    QVERIFY(language);
    QCOMPARE(language->count(), 2);
    QCOMPARE(language->itemText(0), QStringLiteral("English"));
    QCOMPARE(language->itemText(1), QStringLiteral("Chinese"));
    // The entries carry no data of their own. Their position is the language, 0 for English and 1
    // for Chinese, and that is the number languageIndex() returns.
    QVERIFY(!language->itemData(0).isValid());
    QCOMPARE(dialog.languageIndex(), 0);

    // The button row: a stretch, then Ok, then Cancel.
    auto *buttons = qobject_cast<QBoxLayout *>(dialog.layout()->itemAt(1)->layout());
    QVERIFY(buttons);
    QCOMPARE(buttons->count(), 3);
    QVERIFY(buttons->itemAt(0)->spacerItem());
    auto *ok = qobject_cast<QPushButton *>(buttons->itemAt(1)->widget());
    auto *cancel = qobject_cast<QPushButton *>(buttons->itemAt(2)->widget());
    QVERIFY(ok && cancel);
    QCOMPARE(ok->text(), QStringLiteral("Ok"));
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
}

void TestOptionDialog::rows_data()
{
    QTest::addColumn<bool>("fixedLanguage");
    QTest::addColumn<int>("firstSettingsRow");

    // The language row and the spacing row below it take rows 0 and 1, which moves Meter to row 2.
    // Without them the settings start at row 0.
    QTest::newRow("with the language row") << false << 2;
    QTest::newRow("FixedLanguage") << true << 0;
}

void TestOptionDialog::rows()
{
    QFETCH(bool, fixedLanguage);
    QFETCH(int, firstSettingsRow);
    OptionDialog dialog(fixedLanguage, nullptr);
    QGridLayout *layout = grid(dialog);
    QVERIFY(layout);
    // Seven settings rows follow the offset, Meter to Reconnect, so the grid has 9 rows with the
    // language and 7 without.
    QCOMPARE(layout->rowCount(), firstSettingsRow + 7);
    QCOMPARE(layout->columnCount(), 3);

    // A failed check returns from the lambda, not from rows(). The failure is recorded, and the
    // remaining rows are still looked at.
    auto expectLabel = [&](int row, const QString &text) {
        auto *label = qobject_cast<QLabel *>(widgetAt(layout, row, 0));
        QVERIFY2(label, qPrintable(text));
        QCOMPARE(label->text(), text);
        // This is the alignment of the cell, kept in the layout item, and not the label's own text
        // alignment.
        QCOMPARE(layout->itemAtPosition(row, 0)->alignment(), Qt::Alignment(Qt::AlignRight));
    };

    auto *language = dialog.findChild<QComboBox *>(QStringLiteral("cbbLanguage"));
    if (fixedLanguage) {
        // indexOf() gives -1 for a widget that is not in the layout; the box still exists then, as
        // languageBoxWithoutRowStaysHidden() shows.
        QCOMPARE(layout->indexOf(language), -1);
    } else {
        expectLabel(0, QStringLiteral("Language"));
        QCOMPARE(widgetAt(layout, 0, 1), language);
        auto *spacing = qobject_cast<QLabel *>(widgetAt(layout, 1, 1));
        QVERIFY(spacing);
        QVERIFY(spacing->text().isEmpty());
    }

    expectLabel(firstSettingsRow, QStringLiteral("Meter"));
    QCOMPARE(widgetAt(layout, firstSettingsRow, 1),
             dialog.findChild<QComboBox *>(QStringLiteral("cbbModel")));
    const int r = firstSettingsRow + 1;
    expectLabel(r, QStringLiteral("Sample points"));
    QCOMPARE(widgetAt(layout, r, 1), dialog.sbSamplePoints);
    QCOMPARE(widgetAt(layout, r, 2), dialog.cbInfinite);
    expectLabel(r + 1, QStringLiteral("Sample rate"));
    QCOMPARE(widgetAt(layout, r + 1, 1), dialog.sbSampleRate);
    expectLabel(r + 2, QStringLiteral("Skip repeat reading"));
    QCOMPARE(widgetAt(layout, r + 2, 1), dialog.cbSkipRepeat);
    expectLabel(r + 3, QStringLiteral("Show milliseconds"));
    QCOMPARE(widgetAt(layout, r + 3, 1), dialog.cbMilliseconds);
    QVERIFY(!dialog.cbMilliseconds->isChecked());
    expectLabel(r + 4, QStringLiteral("Export analysis columns"));
    QCOMPARE(widgetAt(layout, r + 4, 1), dialog.cbAnalysisColumns);
    QVERIFY(!dialog.cbAnalysisColumns->isChecked());
    // This check box carries its own text, so no label is expected in column 0.
    QCOMPARE(widgetAt(layout, r + 5, 1), dialog.cbReconnect);
    QCOMPARE(dialog.cbReconnect->text(), QStringLiteral("Reconnect when the cable comes back"));
}

// A name handed to setModel() has to come back from model() unchanged unless another entry is
// chosen, even when the list has no entry of that name.
void TestOptionDialog::meterModel_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<int>("chosenIndex"); // -1: left as shown
    QTest::addColumn<QString>("result");

    QTest::newRow("automatic kept") << "Automatic" << 0 << -1 << "Automatic";
    QTest::newRow("a model chosen over automatic") << "Automatic" << 0 << 1 << "RX730F";
    QTest::newRow("automatic chosen") << "RX730E" << 2 << 0 << "Automatic";
    QTest::newRow("old default kept") << "RX730F" << 1 << -1 << "RX730F";
    QTest::newRow("AC+DC chosen") << "RX730F" << 1 << 2 << "RX730E";
    QTest::newRow("back to DC or AC") << "RX730E" << 2 << 1 << "RX730F";
    // Shown as entry 2, the one with AC+DC, but nothing is chosen, so "rx52e" comes back and not
    // "RX730E".
    QTest::newRow("foreign name with e kept") << "rx52e" << 2 << -1 << "rx52e";
    // "X" is shown as entry 1. Choosing entry 2 is a real change, and the entry's name replaces
    // the foreign one.
    QTest::newRow("foreign name replaced when changed") << "X" << 1 << 2 << "RX730E";
    // There is no given name to keep here, so the entry shown supplies its own.
    QTest::newRow("empty gives the entry's name") << "" << 1 << -1 << "RX730F";
}

void TestOptionDialog::meterModel()
{
    QFETCH(QString, given);
    QFETCH(int, shownIndex);
    QFETCH(int, chosenIndex);
    QFETCH(QString, result);

    OptionDialog dialog(false, nullptr);
    auto *models = dialog.findChild<QComboBox *>(QStringLiteral("cbbModel"));
    QVERIFY(models);
    QCOMPARE(models->count(), 3);
    QCOMPARE(models->itemText(0), QStringLiteral("Automatic"));
    QCOMPARE(models->itemText(1), QStringLiteral("RX730F"));
    // The text in the list is longer than the name model() returns for it, "RX730E".
    QCOMPARE(models->itemText(2), QStringLiteral("RX730E (with AC+DC)"));
    dialog.setModel(given);
    QCOMPARE(models->currentIndex(), shownIndex);
    // -1 must not reach setCurrentIndex(), which would clear the selection.
    if (chosenIndex >= 0)
        models->setCurrentIndex(chosenIndex);
    QCOMPARE(dialog.model(), result);
}

void TestOptionDialog::languageBoxWithoutRowStaysHidden()
{
    // Declared outside the block, so that it can still be asked after the dialog is gone. It turns
    // null once the box is destroyed.
    QPointer<QComboBox> language;
    {
        OptionDialog dialog(true, nullptr);
        language = dialog.findChild<QComboBox *>(QStringLiteral("cbbLanguage"));
        QVERIFY(language);
        // The children of a dialog that is not shown are invisible anyway, so the check below
        // means something only after this.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!language->isVisible());
        // The caller still sets and reads the language as usual.
        dialog.setLanguageIndex(1);
        QCOMPARE(dialog.languageIndex(), 1);
    }
    QVERIFY2(language.isNull(), "the unused language box outlives its dialog");
}

void TestOptionDialog::infiniteDisablesSamplePointsButKeepsValue()
{
    OptionDialog dialog(false, nullptr);
    dialog.sbSamplePoints->setValue(250);
    dialog.cbInfinite->setChecked(true);
    QVERIFY(!dialog.sbSamplePoints->isEnabled());
    // A disabled spin box keeps its number, so clearing Infinite brings the 250 back without the
    // dialog having to remember it.
    QCOMPARE(dialog.sbSamplePoints->value(), 250);
    dialog.cbInfinite->setChecked(false);
    QVERIFY(dialog.sbSamplePoints->isEnabled());
    QCOMPARE(dialog.sbSamplePoints->value(), 250);

    // Clicking the box, as the user does, goes the same way.
    QTest::mouseClick(dialog.cbInfinite, Qt::LeftButton);
    QVERIFY(dialog.cbInfinite->isChecked());
    QVERIFY(!dialog.sbSamplePoints->isEnabled());
}

void TestOptionDialog::spinBoxesClampIntoTheirRanges_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("samplePointsShown");
    QTest::addColumn<int>("sampleRateShown");

    const int largest = std::numeric_limits<int>::max();
    QTest::newRow("0 samples shown as 1, rate 0 kept") << 0 << 1 << 0;
    // setValue() goes to the nearest limit: -5 becomes 1 for the sample points and 0 for the rate.
    QTest::newRow("negative") << -5 << 1 << 0;
    QTest::newRow("one") << 1 << 1 << 1;
    // The upper limit is the largest int itself, so the value passes through both boxes unchanged.
    QTest::newRow("largest int") << largest << largest << largest;
}

void TestOptionDialog::spinBoxesClampIntoTheirRanges()
{
    QFETCH(int, given);
    QFETCH(int, samplePointsShown);
    QFETCH(int, sampleRateShown);
    OptionDialog dialog(false, nullptr);
    dialog.sbSamplePoints->setValue(given);
    dialog.sbSampleRate->setValue(given);
    QCOMPARE(dialog.sbSamplePoints->value(), samplePointsShown);
    QCOMPARE(dialog.sbSampleRate->value(), sampleRateShown);
}

void TestOptionDialog::restartMessage_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<int>("messages");

    // The counts fit a message on each step from English to Chinese and none on the way back. Here
    // 0 to 1 gives one and 1 to 0 none; in the third row 0 to 1, 1 to 0 and 0 to 1 give two.
    QTest::newRow("English, Chinese, English") << 0 << QList<int>{1, 0} << 1;
    QTest::newRow("Chinese, English, Chinese") << 1 << QList<int>{0, 1} << 1;
    QTest::newRow("leaving English twice") << 0 << QList<int>{1, 0, 1} << 2;
    // Preselecting 1 moves the box away from its first entry, and still no message may come.
    QTest::newRow("nothing chosen") << 1 << QList<int>{} << 0;
}

void TestOptionDialog::restartMessage()
{
    QFETCH(int, initial);
    QFETCH(QList<int>, choices);
    QFETCH(int, messages);
    OptionDialog dialog(false, nullptr);
    auto *language = dialog.findChild<QComboBox *>(QStringLiteral("cbbLanguage"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Has to exist before the first choice, because a message box holds up the call that opened it
    // until someone answers.
    MessageBoxCloser closer;
    // Preselecting is not a choice of the user, even when it changes the box.
    dialog.setLanguageIndex(initial);
    QCOMPARE(language->currentIndex(), initial);
    QCOMPARE(dialog.languageIndex(), initial);
    QCoreApplication::processEvents();
    QCOMPARE(closer.seen.size(), 0);

    for (int choice : choices) {
        // Changing the index in code emits currentIndexChanged() just as a user's choice does.
        // setLanguageIndex() above has to keep the message back by itself.
        language->setCurrentIndex(choice);
        QCOMPARE(dialog.languageIndex(), choice);
    }
    // Counted with no event processing in between, so the boxes must have been opened and answered
    // during setCurrentIndex().
    QCOMPARE(closer.seen.size(), messages);
    for (const MessageBoxCloser::Seen &seen : closer.seen) {
        QVERIFY(seen.title.isEmpty());
        QCOMPARE(seen.text,
                 QStringLiteral("Please restart application for translation to take effect."));
        QCOMPARE(seen.icon, QMessageBox::Information);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seen.parent, &dialog);
    }
}

void TestOptionDialog::buttonsCloseTheDialog_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");

    // The first column is the object name of the button to click; an empty one stands for the
    // Escape key.
    QTest::newRow("Ok") << "btnOk" << int(QDialog::Accepted);
    QTest::newRow("Cancel") << "btnCancel" << int(QDialog::Rejected);
    QTest::newRow("Escape") << "" << int(QDialog::Rejected);
}

void TestOptionDialog::buttonsCloseTheDialog()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    OptionDialog dialog(false, nullptr);
    dialog.sbSamplePoints->setValue(42);
    QTimer driver;
    // exec() blocks below, so the answer has to come from a timer that runs in the dialog's own
    // event loop. Ticks before the dialog is the active modal widget do nothing.
    connect(&driver, &QTimer::timeout, &dialog, [&] {
        if (QApplication::activeModalWidget() != &dialog)
            return;
        // Stopped before the click, so that a further tick cannot answer a second time.
        driver.stop();
        if (how.isEmpty())
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.findChild<QPushButton *>(how), Qt::LeftButton);
    });
    driver.start(5);
    // Ends a dialog nobody answered, so a fault fails here instead of hanging.
    QTimer::singleShot(5000, &dialog, [&] { dialog.done(-1); });
    // Accepted and Rejected are 1 and 0. The fallback above ends the dialog with -1, which equals
    // neither and fails the comparison.
    QCOMPARE(dialog.exec(), result);
    // What the caller reads afterwards is still there.
    QCOMPARE(dialog.sbSamplePoints->value(), 42);
}

QTEST_MAIN(TestOptionDialog)
#include "TestOptionDialog.moc"
