// SPDX-License-Identifier: MIT
// The spool file of readings the broker has not acknowledged: what a later run gets back after
// readings were settled in and out of order, after the file was compacted, after a crash cut
// a line, and that a second process cannot share it.

#include "ReadingSpool.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray reading(int seq)
{
    return QByteArray("{\"seq\":") + QByteArray::number(seq) + '}';
}

std::vector<QByteArray> readings(std::initializer_list<int> seqs)
{
    std::vector<QByteArray> result;
    for (int seq : seqs)
        result.push_back(reading(seq));
    return result;
}

} // namespace

class TestReadingSpool : public QObject
{
    Q_OBJECT

private slots:
    void pendingSurvives_data();
    void pendingSurvives();
    void cutLastLineIsDropped();
    void oneProcessAtATime();
};

void TestReadingSpool::pendingSurvives_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<int>>("settled"); // indices, in the order the broker settles them
    QTest::addColumn<bool>("syncEach");      // a sync after every settle, as time goes by
    QTest::addColumn<QList<int>>("pending"); // seqs the next run gets

    QTest::newRow("none settled") << 100 << QList<int>{} << false << QList<int>{1, 2, 3, 4, 5, 6};
    QTest::newRow("in order") << 100 << QList<int>{0, 1, 2} << false << QList<int>{4, 5, 6};
    // One acknowledged before an earlier one: only the settled start counts, so it is sent
    // again rather than a reading lost.
    QTest::newRow("out of order") << 100 << QList<int>{1, 0, 3} << false << QList<int>{3, 4, 5, 6};
    QTest::newRow("all settled") << 100 << QList<int>{0, 1, 2, 3, 4, 5} << true << QList<int>{};
    // More settled than the bound: the file is rewritten with what is pending, and settling
    // goes on by the same numbers.
    QTest::newRow("compacted") << 3 << QList<int>{0, 1, 2, 3, 4} << true << QList<int>{6};
    QTest::newRow("bound on reopening") << 2 << QList<int>{} << false << QList<int>{5, 6};
}

void TestReadingSpool::pendingSurvives()
{
    QFETCH(int, limit);
    QFETCH(QList<int>, settled);
    QFETCH(bool, syncEach);
    QFETCH(QList<int>, pending);

    QTemporaryDir dir;
    const QString path = ReadingSpool::pathFor(dir.filePath("state"), "bridge");
    {
        ReadingSpool spool(path, limit);
        std::vector<QByteArray> earlier;
        QString error;
        QVERIFY2(spool.open(&earlier, &error), qPrintable(error));
        QVERIFY(earlier.empty());
        for (int seq = 1; seq <= 6; ++seq)
            QCOMPARE(spool.append(reading(seq)), qint64(seq - 1));
        for (int index : settled) {
            spool.settle(index);
            if (syncEach)
                QVERIFY2(spool.sync(), qPrintable(spool.errorString()));
        }
        QVERIFY2(spool.sync(), qPrintable(spool.errorString()));
    }
    std::vector<int> expectedSeqs(pending.begin(), pending.end());
    ReadingSpool again(path, limit);
    std::vector<QByteArray> left;
    QString error;
    QVERIFY2(again.open(&left, &error), qPrintable(error));
    std::vector<QByteArray> expected;
    for (int seq : expectedSeqs)
        expected.push_back(reading(seq));
    QCOMPARE(left, expected);
    // Numbered afresh: the next run settles them by 0, 1, ...
    QCOMPARE(again.append(reading(7)), qint64(left.size()));
}

void TestReadingSpool::cutLastLineIsDropped()
{
    QTemporaryDir dir;
    const QString path = ReadingSpool::pathFor(dir.path(), "bridge");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reading(1) + '\n' + reading(2) + "\nack 1\n" + reading(3) + '\n' + "{\"seq\":4");
    file.close();
    ReadingSpool spool(path, 100);
    std::vector<QByteArray> left;
    QString error;
    QVERIFY2(spool.open(&left, &error), qPrintable(error));
    QCOMPARE(left, readings({2, 3}));
}

void TestReadingSpool::oneProcessAtATime()
{
    QTemporaryDir dir;
    const QString path = ReadingSpool::pathFor(dir.path(), "bridge");
    ReadingSpool first(path, 100);
    std::vector<QByteArray> left;
    QString error;
    QVERIFY2(first.open(&left, &error), qPrintable(error));
    ReadingSpool second(path, 100);
    QVERIFY(!second.open(&left, &error));
    QVERIFY2(error.contains("in use by another meterlog"), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestReadingSpool)
#include "TestReadingSpool.moc"
