// SPDX-License-Identifier: MIT
#include "ReadingMarks.h"

#include <QtTest>

// The Flags text of the files and the journal: what it reads back as, and what it refuses.
class TestReadingMarks : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a text, whether it is accepted, the text written back, and the symbols shown.
    void flagsText_data();
    void flagsText();
    void everyMarkHasItsNameAndSymbol();
};

void TestReadingMarks::flagsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("written"); // text() of what was read
    QTest::addColumn<QString>("symbols");

    // An empty text is valid and means no marks, as opposed to a text that is refused.
    QTest::newRow("none") << "" << true << ""
                          << "";
    QTest::newRow("blanks only") << "   " << true << ""
                                 << "";
    QTest::newRow("one") << "HOLD" << true << "HOLD"
                         << "H";
    QTest::newRow("in the files' order") << "-OL HOLD MANUAL" << true << "-OL HOLD MANUAL"
                                         << "OHM";
    // Written in the order of the list, shown with the excursion first.
    QTest::newRow("any order") << "EXCURSION DC REL MAX" << true << "REL MAX DC EXCURSION"
                               << "!\u25B2\u0394=";
    // A repeated name counts once, and extra blanks around or between names are ignored.
    QTest::newRow("twice and more blanks") << " MIN  MIN " << true << "MIN"
                                           << "\u25BC";
    // Names must match exactly, including case. In this row and the refused ones after it the last
    // two columns are not used, because the test returns before comparing them.
    QTest::newRow("lower case") << "hold" << false << ""
                                << "";
    QTest::newRow("a comma between") << "HOLD,MAX" << false << ""
                                     << "";
    QTest::newRow("a name cut short") << "P-MA" << false << ""
                                      << "";
    // Only blanks separate names; a tab does not.
    QTest::newRow("a tab between") << "HOLD\tMAX" << false << ""
                                   << "";
}

void TestReadingMarks::flagsText()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(QString, written);
    QFETCH(QString, symbols);

    // Starts with a mark set, to show both outcomes: a refused text leaves REL in place, while an
    // accepted one replaces it, so "HOLD" gives HOLD alone.
    ReadingMarks marks(ReadingMark::Rel);
    QCOMPARE(ReadingMarks::fromText(text, &marks), read);
    if (!read) {
        QCOMPARE(marks, ReadingMarks(ReadingMark::Rel)); // left as it was
        return;
    }
    QCOMPARE(marks.text(), written);
    QCOMPARE(marks.symbols(), symbols);
    // The written text must read back as the same marks, even where the order or the repeats of
    // the input were not kept.
    ReadingMarks again;
    QVERIFY(ReadingMarks::fromText(marks.text(), &again));
    QCOMPARE(again, marks);
}

void TestReadingMarks::everyMarkHasItsNameAndSymbol()
{
    QStringList names;
    QString shown;
    for (const ReadingMarkInfo &info : readingMarkTable) {
        names << QString::fromLatin1(info.name);
        // Each symbol is a single UTF-16 unit, so a text of symbols has as many characters as
        // marks.
        QCOMPARE(QString::fromUtf8(info.symbol).size(), 1);
        shown += ReadingMarks(info.mark).symbols();
    }
    // The order files rely on.
    QCOMPARE(names, (QStringList{"OL", "-OL", "HOLD", "REL", "MAX", "MIN", "P-MAX", "P-MIN",
                                 "MANUAL", "LOWBAT", "AC", "DC", "EXCURSION"}));
    // Every mark was shown on its own above, so the total length equals the number of marks.
    QCOMPARE(shown.size(), readingMarkCount);
    // The gutter's order holds every mark once.
    ReadingMarks all;
    for (const ReadingMark mark : readingMarkGutterOrder)
        all = all | mark;
    // names() follows the order of the table and not the gutter's, so the lists are equal only if
    // the gutter's order leaves no mark out.
    QCOMPARE(all.names(), names);
}

QTEST_GUILESS_MAIN(TestReadingMarks)
#include "TestReadingMarks.moc"
