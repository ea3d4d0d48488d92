// SPDX-License-Identifier: MIT
// What names the bridges outside the table of bridge models: the bench's chips, the udev rule,
// the AppStream metainfo and scripts/run's detection must carry exactly the table's IDs, and the
// selection dialog's model box its models.

#include "BridgeModels.h"
#include "DeviceSelection.h"
#include "MeterCable.h"
#include "Portivo.h"

#include "ModalDriver.h"

#include "meterplatform/bench.h"
#include "meterplatform/hid.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using meterbench::BridgeKind;

// Takes the expected values from BridgeModel::all() at run time and compares them with what the
// other places hold, so a row added to the table fails here until they follow. idText and tableIds
// bring both sides to one spelling, while sourceText reads the checked files from the source tree
// for regular expressions to search. init resets the bench before each test function and data row,
// so bridges attached in one case do not reach the next.
Q_DECLARE_METATYPE(BridgeKind)
Q_DECLARE_METATYPE(DeviceModel)

namespace {

// The bench's chip of each model.
const std::pair<DeviceModel, BridgeKind> BenchChips[] = {{ModelZarnik, BridgeKind::Zarnik},
                                                         {ModelTamrix, BridgeKind::Tamrix}};

// Pads each ID to four hex digits: 0x046D and 0xC52B give "046D:C52B". QString::arg writes hex
// digits in lower case, hence the toUpper.
QString idText(quint16 vendorId, quint16 productId)
{
    return QStringLiteral("%1:%2")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'))
        .toUpper();
}

// "1A86:E429" for every row, sorted.
QStringList tableIds()
{
    QStringList ids;
    for (const BridgeModel &bridge : BridgeModel::all())
        ids << idText(bridge.vendorId, bridge.productId);
    ids.sort();
    return ids;
}

// Gives an empty string when the file cannot be opened. Callers must check for that, directly or
// through the empty pattern that runScriptPattern then returns.
QString sourceText(const QString &relativePath)
{
    QFile file(QStringLiteral(METERDESK_SOURCE_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// scripts/run's test of a hidraw node's uevent line: the extended pattern it greps with.
QRegularExpression runScriptPattern()
{
    // The capture runs to the closing single quote, so the script has to keep these grep options
    // and quote the pattern this way to be found.
    const QRegularExpression grep(QStringLiteral("grep -qiE '([^']*HID_ID=[^']*)'"));
    const QRegularExpressionMatch match = grep.match(sourceText(QStringLiteral("scripts/run")));
    // Ignores case as grep's -i does. Without a match the pattern is empty, and an empty pattern
    // would match every line, so the caller rejects it first.
    return QRegularExpression(match.captured(1), QRegularExpression::CaseInsensitiveOption);
}

// A hidraw node's uevent line as the kernel writes it, for a USB device.
QString ueventLine(quint16 vendorId, quint16 productId)
{
    return QStringLiteral("HID_ID=0003:%1:%2")
        .arg(vendorId, 8, 16, QLatin1Char('0'))
        .arg(productId, 8, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

class TestBridgeModels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void benchChipCarriesTheTableIds_data();
    void benchChipCarriesTheTableIds();
    void textFileNamesTheTableBridges_data();
    void textFileNamesTheTableBridges();
    void runScriptDetectsTheTableBridges_data();
    void runScriptDetectsTheTableBridges();
    void selectionDialogOffersTheTableModels();
};

void TestBridgeModels::init()
{
    QVERIFY(meterbench::reset());
}

void TestBridgeModels::benchChipCarriesTheTableIds_data()
{
    QTest::addColumn<DeviceModel>("model");
    QTest::addColumn<int>("kind"); // -1: the bench has no chip of the model
    for (const BridgeModel &bridge : BridgeModel::all()) {
        // A model with no entry in BenchChips still gets a row, with -1, so the gap shows as a
        // failure instead of a missing case.
        int kind = -1;
        for (const auto &[model, chip] : BenchChips) {
            if (model == bridge.model)
                kind = int(chip);
        }
        QTest::newRow(bridge.name) << bridge.model << kind;
    }
}

void TestBridgeModels::benchChipCarriesTheTableIds()
{
    QFETCH(DeviceModel, model);
    QFETCH(int, kind);
    QVERIFY2(kind >= 0, "a bridge model without a chip on the bench");
    const BridgeModel *bridge = BridgeModel::find(model);
    QVERIFY(bridge);
    meterbench::BridgeSetup setup;
    setup.bridge = BridgeKind(kind);
    QVERIFY(meterbench::attach(setup) >= 0);

    size_t count = 0;
    mp_hid_info *infos = mp_hid_enumerate(&count);
    // QCOMPARE returns on a mismatch, so infos[0] is read only when the enumeration holds exactly
    // the chip attached above.
    QCOMPARE(count, size_t(1));
    // Copied into a string before the list is freed and compared after, because a failing QCOMPARE
    // leaves the function at once.
    const QString chipIds = idText(infos[0].vendor_id, infos[0].product_id);
    mp_hid_free_enumeration(infos);
    QCOMPARE(chipIds, idText(bridge->vendorId, bridge->productId));

    // And the table's filter takes the chip in as its model, and as no other.
    Portivo portivo;
    setUpMeterCable(portivo);
    const QList<HIDDeviceInfo> listed = portivo.getAttachedBridges();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().model, model);
}

void TestBridgeModels::textFileNamesTheTableBridges_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("idPattern"); // vendor and product ID as the two captures
    // The anchors make a rule count only if its whole line reads like this. A changed group or
    // mode drops the ID from the matches, and the comparison with the table fails.
    QTest::newRow("udev rule") << "packaging/70-meterdesk.rules"
                               << R"re(^KERNEL=="hidraw\*", ATTRS\{idVendor\}=="([0-9a-f]{4})", )re"
                                  R"re(ATTRS\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess", )re"
                                  R"re(GROUP="meterdesk", MODE="0660"$)re";
    QTest::newRow("udev serial link")
        << "packaging/70-meterdesk.rules"
        << R"re(^KERNEL=="hidraw\*", ATTRS\{idVendor\}=="([0-9a-f]{4})", )re"
           R"re(ATTRS\{idProduct\}=="([0-9a-f]{4})", ATTRS\{serial\}=="\?\*", )re"
           R"re(SYMLINK\+="meterdesk/%s\{serial\}"$)re";
    // Modalias strings spell the IDs in upper case, unlike the rules above; the test raises both
    // to upper case before comparing.
    QTest::newRow("metainfo modalias") << "packaging/org.meterdesk.MeterDesk.metainfo.xml"
                                       << R"re(<modalias>usb:v([0-9A-F]{4})p([0-9A-F]{4})d\*<)re";
}

void TestBridgeModels::textFileNamesTheTableBridges()
{
    QFETCH(QString, file);
    QFETCH(QString, idPattern);
    const QString text = sourceText(file);
    QVERIFY2(!text.isEmpty(), qPrintable(file));
    const QRegularExpression pattern(idPattern, QRegularExpression::MultilineOption);
    QStringList ids;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Repeated IDs are kept, so a bridge named twice in the file fails just as a missing one
        // does.
        ids << (match.captured(1) + QLatin1Char(':') + match.captured(2)).toUpper();
    }
    ids.sort();
    QCOMPARE(ids, tableIds());
}

void TestBridgeModels::runScriptDetectsTheTableBridges_data()
{
    QTest::addColumn<QString>("uevent");
    QTest::addColumn<bool>("detected");
    const QVector<BridgeModel> &models = BridgeModel::all();
    for (const BridgeModel &bridge : models) {
        QTest::newRow(bridge.name) << ueventLine(bridge.vendorId, bridge.productId) << true;
        QTest::addRow("%s, lower case", bridge.name)
            << ueventLine(bridge.vendorId, bridge.productId).toLower() << true;
        // Crossed pairs catch a pattern that accepts vendor and product independently: the vendor
        // of one model with the product of another must not be detected.
        for (const BridgeModel &other : models) {
            if (other.model != bridge.model)
                QTest::addRow("%s vendor, %s product", bridge.name, other.name)
                    << ueventLine(bridge.vendorId, other.productId) << false;
        }
    }
    QTest::newRow("foreign device") << ueventLine(0x046D, 0xC52B) << false;
}

void TestBridgeModels::runScriptDetectsTheTableBridges()
{
    QFETCH(QString, uevent);
    QFETCH(bool, detected);
    const QRegularExpression pattern = runScriptPattern();
    QVERIFY2(pattern.isValid() && !pattern.pattern().isEmpty(), "no HID_ID test in scripts/run");
    QCOMPARE(pattern.match(uevent).hasMatch(), detected);
}

void TestBridgeModels::selectionDialogOffersTheTableModels()
{
    // One bridge of each model leaves open() with a choice to make, which brings up the dialog.
    for (const auto &[model, chip] : BenchChips) {
        meterbench::BridgeSetup setup;
        setup.bridge = chip;
        QVERIFY(meterbench::attach(setup) >= 0);
    }
    // The box's index is the model: item i names the row of model i.
    QStringList offered;
    // Reads the box while the dialog is up, then rejects the dialog so that open() can return; it
    // returns false as nothing was chosen.
    ModalDriver driver([&](QWidget *modal) {
        if (auto *box = modal->findChild<QComboBox *>(QStringLiteral("cbbModel"))) {
            for (int i = 0; i < box->count(); ++i)
                offered << box->itemText(i);
        }
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    });
    Portivo portivo;
    setUpMeterCable(portivo);
    chooseBridgeInDialog(portivo);
    QVERIFY(!portivo.open());

    QStringList names;
    // Counting from 0 relies on the model values having no gaps. Neither list is sorted, since the
    // order is part of what is checked.
    for (int model = 0; model < BridgeModel::all().size(); ++model)
        names << BridgeModel::nameOf(DeviceModel(model));
    QCOMPARE(offered, names);
}

QTEST_MAIN(TestBridgeModels)
#include "TestBridgeModels.moc"
